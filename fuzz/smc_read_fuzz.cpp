// Fuzz target: the USGS NSMP SMC reader on any bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return spectra::fuzz::read_format("smc", data, size);
}
