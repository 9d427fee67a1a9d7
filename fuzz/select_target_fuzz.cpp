// Fuzz target: the built-in targets' text (asce7:..., ec8:...) and the spectra they give.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "select/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const spectra::select::target_result r = spectra::select::builtin_target(text);
  if (!r.t) {
    if (r.error.empty()) __builtin_trap();
    return 0;
  }
  const spectra::select::target& t = *r.t;
  if (t.unit.empty() || !(t.damping >= 0 && t.damping < 1)) __builtin_trap();
  // Defined and finite from T = 0 to its end (0 only where it underflows); nothing beyond.
  for (const double period : {0.0, 0.01, 0.1, 0.5, 1.0, 2.0, 4.0, 10.0, 1e6}) {
    const double v = t.at(period);
    if (period <= t.longest() && !(v >= 0 && std::isfinite(v))) __builtin_trap();
    if (period > t.longest() && !std::isnan(v)) __builtin_trap();
  }
  for (const double corner : t.corners()) {
    if (!(corner >= 0) || std::isnan(t.at(corner))) __builtin_trap();
  }
  return 0;
}
