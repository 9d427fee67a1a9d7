// Fuzz target: spectra-plot's reader of spectrum tables and long CSVs on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plot/read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const spectra::plot::read_result r = spectra::plot::read_spectra(
      "f.csv", std::string_view(reinterpret_cast<const char*>(data), size));
  // What the drawing relies on: every curve's values as long as its periods.
  for (const spectra::plot::curve& c : r.curves) {
    for (const auto& [name, values] : c.value) {
      if (values.size() != c.period.size()) __builtin_trap();
    }
  }
  return 0;
}
