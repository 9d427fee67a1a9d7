// Fuzz target: the table read on any bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  spectra::fuzz::read_table_bytes(std::string_view(reinterpret_cast<const char*>(data), size), 0,
                                  {});
  return 0;
}
