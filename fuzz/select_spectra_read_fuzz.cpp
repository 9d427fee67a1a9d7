// Fuzz target: spectra-select's read of the candidates from a spectra file, against spectra-plot's
// read of the same bytes into curves, filtered as a selection asks: the same candidates, periods
// and values, and an error exactly where the curves show one.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plot/read.h"
#include "select/spectra.h"

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-9 * std::max(std::fabs(a[i]), std::fabs(b[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  if (size < 2) return 0;
  // The first byte picks the component.
  const char* components[] = {"psa", "rotd50", "rotd100"};
  const std::string component = components[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const int fd = memfd_create("f.csv", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return 0;
  }
  select::spectra_request q;
  q.paths = {"/proc/self/fd/" + std::to_string(fd)};
  q.component = component;
  select::candidate_spectra c;
  const std::string error = select::read_candidates(q, c);

  // What the curves give: the candidates at 5 % with the component, all on the first one's grid.
  const plot::read_result r = plot::read_spectra("f.csv", bytes);
  std::vector<const plot::curve*> expected;
  bool fits =
      !r.error && std::find(r.spectra.begin(), r.spectra.end(), component) != r.spectra.end();
  for (std::size_t k = 0; fits && k < r.curves.size(); ++k) {
    const plot::curve& curve = r.curves[k];
    if (!(std::fabs(curve.damping - 0.05) <= 1e-9) || !curve.value.count(component)) continue;
    fits = expected.empty() || near(curve.period, expected[0]->period);
    expected.push_back(&curve);
  }
  fits = fits && !expected.empty();
  if (fits != error.empty()) __builtin_trap();
  if (!fits) return 0;
  if (c.ids.size() != expected.size() || c.unit != r.units[0] || c.periods != expected[0]->period) {
    __builtin_trap();
  }
  const std::size_t np = c.periods.size();
  if (c.values.size() != expected.size() * np) __builtin_trap();
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (c.index.record(c.ids[k]) != expected[k]->record) __builtin_trap();
    const std::vector<double>& v = expected[k]->value.at(component);
    for (std::size_t j = 0; j < np; ++j) {
      if (!same(c.values[k * np + j], v[j])) __builtin_trap();
    }
  }
  return 0;
}
