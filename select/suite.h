// Scaling of spectra to a target, the codes' criteria on a scaled suite, and the choice of a
// suite from a database: on arrays, for the program, the Python module and the benchmark.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "base/huge_pages.h"

namespace spectra::select {

// The code whose criterion the scaled suite is checked against.
enum class criterion {
  none,
  asce7_16,  // ASCE/SEI 7-16 §16.2.2 and §16.2.3.2: at least 11 motions; the mean of their
             // maximum-direction spectra not below 0.9 x target at any period of the range
  en1998_1,  // EN 1998-1:2004 §3.2.3.1.2 (4): at least 3 accelerograms; the mean at T = 0 not
             // below the target's value there (ag S), the mean not below 0.9 x target in the range
};

// Returns the code's least number of records in a suite (11, 3; 1 for none).
std::size_t minimum_count(criterion c);

// Returns how reports name the criterion and the edition it follows.
const char* criterion_text(criterion c);

// Periods from `tmin` to `tmax` in s, both included (to a relative 1e-12, so that 0.2 x 0.8
// takes in 0.16).
struct period_range {
  double tmin = 0, tmax = 0;
};

// The least and largest scale factor allowed.
struct scale_limits {
  double low = 0.25, high = 4;
};

// One spectrum scaled to the target.
struct fit {
  double scale = std::numeric_limits<double>::quiet_NaN();   // NaN: the spectrum cannot be fitted
  double misfit = std::numeric_limits<double>::quiet_NaN();  // RMS of ln(scale v / target)
  bool limited = false;  // the best factor lay beyond the limits and was brought to them
};

// Fits `n` values `v` to a target whose logarithms are `ln_target`: the factor minimising the
// mean squared difference of the logarithms, exp(mean(ln target - ln v)), brought within
// `limits`. A value not above 0 or not finite leaves no fit.
fit fit_spectrum(const double* v, const double* ln_target, std::size_t n, scale_limits limits);

// The outcome of a criterion on a scaled suite.
struct check_report {
  criterion code = criterion::none;
  bool passed = true;
  std::size_t count = 0;     // records in the suite
  std::vector<double> mean;  // the suite's mean at every period of the grid
  double worst_ratio = std::numeric_limits<double>::quiet_NaN();  // least mean / target in range
  double worst_period = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::size_t> failing;  // periods (grid indices) where mean < 0.9 x target
  bool zero_checked = false;         // EN 1998-1: the mean at T = 0 against the target there
  double zero_mean = 0, zero_target = 0;
  bool zero_failed = false;
  bool too_few = false;  // fewer records than the code asks for
};

// Checks the mean of the suite (`count` spectra `values`, each `periods.size()` long, already
// scaled) against `target` (its values at `periods`) as code `c` asks, over `range`.
check_report check_suite(criterion c, const std::vector<double>& periods,
                         const std::vector<double>& target,
                         const std::vector<const double*>& values, period_range range);

// What to select.
struct request {
  std::size_t count = 11;
  std::size_t max_per_event = 0;  // 0: no limit
  period_range range;
  scale_limits limits;
  criterion code = criterion::none;
  bool suite_factor = false;  // one common factor that lifts the mean to the criterion
};

// The values of many spectra in one array, of tens of megabytes for a database.
using value_array = std::vector<double, base::large_allocator<double>>;

// Spectra on one period grid, and the event of each (empty: not known, an event of its own).
struct database {
  std::vector<double> periods;      // s, increasing
  value_array values;               // records x periods, row by row
  std::vector<std::string> events;  // one per record, or none at all
  std::vector<bool> eligible;       // one per record, or none at all: every one may be chosen
  std::size_t records() const { return periods.empty() ? 0 : values.size() / periods.size(); }
};

// A selected, scaled and checked suite, or what stopped it.
struct selection {
  std::string error;                // empty: done
  std::vector<fit> fits;            // of every record
  std::vector<std::size_t> chosen;  // records, best fit first
  std::vector<double> scales;       // of the chosen, with the suite factor
  double suite_factor = 1;
  std::size_t fitted = 0;  // records with a fit, eligible
  check_report report;
};

// Fits every record of `db` to `target` (its values at db.periods) over r.range, chooses the
// r.count best fits (at most r.max_per_event of one event), applies the suite factor when asked
// and checks the suite. Errors: no period of the grid in the range, a target not above 0 there.
selection select_suite(const database& db, const std::vector<double>& target, const request& r);

}  // namespace spectra::select
