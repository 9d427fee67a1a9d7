// Fuzz target: spectra-select's reader of record metadata (record or rsn, event, magnitude,
// distance, vs30), and the lookups the selection makes in what it read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "select/meta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const spectra::select::meta_result r = spectra::select::read_meta("m.csv", bytes);
  if (r.error) {
    if (r.error->line < 0 || r.error->what.empty()) __builtin_trap();
    return 0;
  }
  const spectra::select::meta_table& t = r.table;
  for (const auto& [name, row] : t.by_record) {
    if (row >= t.rows.size() || spectra::select::find_meta(t, name) == nullptr) __builtin_trap();
  }
  for (const auto& [rsn, row] : t.by_rsn) {
    if (row >= t.rows.size() || rsn < 0) __builtin_trap();
  }
  for (const spectra::select::record_meta& m : t.rows) {
    // A number read is finite; an unknown one is NaN.
    for (const double v : {m.magnitude, m.distance, m.vs30}) {
      if (std::isinf(v)) __builtin_trap();
    }
  }
  (void)spectra::select::event_of_name(bytes.substr(0, 64));
  return 0;
}
