// Fuzz target: the ESM and ITACA ASCII reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/format_read.h"
#include "records/esm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  spectra::fuzz::require_same_as_row(
      "esm", bytes, [](std::string_view b, const spectra::records::read_options& o) {
        return spectra::records::read_esm(b, "r.txt", o.p);
      });
  return spectra::fuzz::read_format("esm", data, size);
}
