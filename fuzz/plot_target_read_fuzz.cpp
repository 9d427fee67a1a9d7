// Fuzz target: spectra-plot's reader of target spectra; the first byte picks the unit the
// command line gives (none, g or cm/s2), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plot/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* given[] = {"", "g", "cm/s2"};
  const spectra::plot::target_result r = spectra::plot::read_target(
      "t.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
      given[data[0] % 3]);
  if (r.error) return 0;
  // What the drawing and the check rely on: increasing periods from 0, one value each.
  const spectra::plot::target_spectrum& t = r.target;
  if (t.period.size() != t.value.size() || t.period.size() < 2 || !(t.period[0] >= 0) ||
      !(t.damping >= 0 && t.damping < 1))
    __builtin_trap();
  for (std::size_t i = 1; i < t.period.size(); ++i) {
    if (!(t.period[i] > t.period[i - 1])) __builtin_trap();
  }
  (void)spectra::plot::interpolate(t, t.period.back() / 2);
  return 0;
}
