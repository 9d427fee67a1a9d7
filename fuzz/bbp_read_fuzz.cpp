// Fuzz target: the SCEC Broadband Platform reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/format_read.h"
#include "records/bbp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Requires the table's "bbp" row to give the same outcome as read_bbp called straight with the
  // row's options, then runs the checks shared by every format's target.
  spectra::fuzz::require_same_as_row(
      "bbp", bytes, [](std::string_view b, const spectra::records::read_options& o) {
        return spectra::records::read_bbp(b, "r.txt", o.unstated, o.p);
      });
  return spectra::fuzz::read_format("bbp", data, size);
}
