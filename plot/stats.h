// The statistic of a suite of spectra and its band, period by period.
#pragma once

#include <vector>

namespace spectra::plot {

enum class statistic { mean, geomean, median };
enum class band_kind { p16_84, sd };

// The statistic and its band at each period (NaN where no value counts).
struct summary {
  std::vector<double> centre, low, high;
};

// Summarises `values` (one vector per record, all on one period grid): NaN and infinite values
// are left out, and for the geometric mean values not above 0 too; the sd band of the geometric
// mean is taken of the logarithms.
summary summarise(const std::vector<const std::vector<double>*>& values, statistic s, band_kind b);

// Returns the `p` quantile (0 to 1) of sorted `v`, interpolating between order statistics.
double quantile(const std::vector<double>& v, double p);

}  // namespace spectra::plot
