// Fuzz target: the AT2 reader on any bytes, in double and in single, with and without a unit
// given for a header that names none; and the number the bytes start with read as from_chars reads
// it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/at2.h"
#include "records/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const records::precision p :
       {records::precision::double_precision, records::precision::single}) {
    for (const bool given : {false, true}) {
      const records::read_result r = records::read_at2(
          bytes, "r.AT2", given ? std::optional<base::unit>(base::unit::g) : std::nullopt, p);
      fuzz::check_outcome(r, bytes, p, 1);
      if (!r.error) {
        const double dt = r.records[0].dt;
        fuzz::require(dt > 0 && std::isfinite(dt));
      }
    }
  }
  // One sign at most, then a digit or a point, else refused; then from_chars's end and bits.
  const char* const first = bytes.data();
  const char* const last = first + size;
  double x = 0.0, expected = 0.0;
  const char* end = records::detail::read_decimal(first, last, x);
  const std::size_t lead = size > 0 && (bytes[0] == '-' || bytes[0] == '+') ? 1 : 0;
  const auto r = std::from_chars(first + (size > 0 && bytes[0] == '+' ? 1 : 0), last, expected,
                                 std::chars_format::general);
  const bool shaped =
      lead < size && (bytes[lead] == '.' || (bytes[lead] >= '0' && bytes[lead] <= '9'));
  fuzz::require(end == (shaped && r.ec == std::errc() ? r.ptr : nullptr));
  fuzz::require(end == nullptr || std::memcmp(&x, &expected, sizeof x) == 0);
  return 0;
}
