// Fuzz target: the AT2 reader on any bytes, in double and in single, with and without a unit
// given for a header that names none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/at2.h"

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
  return 0;
}
