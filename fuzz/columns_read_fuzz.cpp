// Fuzz target: the one- and two-column reader. The first byte chooses the interval given (none,
// 0.01 s or 1e-300 s) and the precision; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<double> given[] = {std::nullopt, 0.01, 1e-300};
  const std::optional<double> dt = given[data[0] % 3];
  const records::precision p =
      (data[0] & 0x80) != 0 ? records::precision::single : records::precision::double_precision;
  const records::read_result r = records::read_columns(bytes, "c.txt", dt, p);
  fuzz::check_outcome(r, bytes, p, 1);
  if (!r.error) {
    fuzz::require(r.records[0].dt > 0 && std::isfinite(r.records[0].dt));
    if (dt) fuzz::require(r.records[0].dt == *dt);
  }
  return 0;
}
