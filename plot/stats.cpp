// The statistic of a suite of spectra and its band.
#include "plot/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace spectra::plot {

// Uses h = p·(n−1) with linear interpolation. For v = {1, 2, 4}, p = 0.84 gives h = 1.68, so 2 +
// 0.68·2 = 3.36. p = 1 reaches the bound and returns the last value, and an empty v gives NaN.
double quantile(const std::vector<double>& v, double p) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double h = p * static_cast<double>(v.size() - 1);
  const auto i = static_cast<std::size_t>(std::floor(h));
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (h - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

summary summarise(const std::vector<const std::vector<double>*>& values, statistic s, band_kind b) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  summary out;
  // Every vector is read on the grid, and at the length, of values[0]. With no vectors the summary
  // is empty.
  const std::size_t n = values.empty() ? 0 : values[0]->size();
  out.centre.assign(n, nan);
  out.low.assign(n, nan);
  out.high.assign(n, nan);
  std::vector<double> x;
  for (std::size_t j = 0; j < n; ++j) {
    x.clear();
    for (const std::vector<double>* v : values) {
      const double y = (*v)[j];
      if (!std::isfinite(y) || (s == statistic::geomean && !(y > 0))) continue;
      // The geometric mean works on logarithms, and its band is exponentiated too, so the sd band
      // is multiplicative. Logs 0 and ln 4 give a centre of 2.
      x.push_back(s == statistic::geomean ? std::log(y) : y);
    }
    if (x.empty()) continue;
    std::sort(x.begin(), x.end());
    double sum = 0;
    for (const double y : x) sum += y;
    const double mean = sum / static_cast<double>(x.size());
    double ss = 0;
    for (const double y : x) ss += (y - mean) * (y - mean);
    // The sample standard deviation; one record has no spread.
    const double sd = x.size() > 1 ? std::sqrt(ss / static_cast<double>(x.size() - 1)) : 0.0;
    // The median and the percentiles need x sorted.
    const double centre = s == statistic::median ? quantile(x, 0.5) : mean;
    double lo = b == band_kind::sd ? centre - sd : quantile(x, 0.16);
    double hi = b == band_kind::sd ? centre + sd : quantile(x, 0.84);
    if (s == statistic::geomean) {
      out.centre[j] = std::exp(centre);
      out.low[j] = std::exp(lo);
      out.high[j] = std::exp(hi);
    } else {
      out.centre[j] = centre;
      out.low[j] = lo;
      out.high[j] = hi;
    }
  }
  return out;
}

}  // namespace spectra::plot
