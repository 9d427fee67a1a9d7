// The spectrum kinds in one table: each one's name, what it measures (which decides its unit), how
// the engine makes it from an oscillator's peaks and where a result holds its values. Front ends
// list, parse, name and scale the kinds through it.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/units.h"
#include "engine/engine.h"

namespace spectra::engine {

enum class spectrum { sa, sv, sd, psa, psv };

struct spectrum_kind {
  spectrum id;
  std::string_view name;               // in option lists and column names
  base::quantity measures;             // decides its unit
  std::vector<double> table::*values;  // its values in a result's table
  std::string_view meaning;            // for help texts
  std::string_view title;              // for axes
  // Returns the value from the oscillator's peaks and omega in one formula: in double, and under
  // the single rule from singles widened, its result rounded to single once.
  double (*from_peaks)(double sa, double sv, double sd, double w);
};

// Every kind, in the order of `spectrum`, which is the order of the columns.
inline constexpr spectrum_kind spectrum_kinds[] = {
    {spectrum::sa, "sa", base::quantity::acceleration, &table::sa, "peak absolute acceleration",
     "Spectral acceleration Sa", [](double sa, double, double, double) { return sa; }},
    {spectrum::sv, "sv", base::quantity::velocity, &table::sv, "peak relative velocity",
     "Spectral velocity Sv", [](double, double sv, double, double) { return sv; }},
    {spectrum::sd, "sd", base::quantity::displacement, &table::sd, "peak relative displacement",
     "Spectral displacement Sd", [](double, double, double sd, double) { return sd; }},
    {spectrum::psa, "psa", base::quantity::acceleration, &table::psa, "w^2 sd",
     "Pseudo-spectral acceleration PSA",
     [](double, double, double sd, double w) { return (w * w) * sd; }},
    {spectrum::psv, "psv", base::quantity::velocity, &table::psv, "w sd",
     "Pseudo-spectral velocity PSV", [](double, double, double sd, double w) { return w * sd; }},
};

inline constexpr std::size_t spectrum_count = std::size(spectrum_kinds);

// Returns the row of `s`.
constexpr const spectrum_kind& kind_of(spectrum s) {
  return spectrum_kinds[static_cast<std::size_t>(s)];
}

// Returns the values of `s` in `t`.
inline const std::vector<double>& values_of(const table& t, spectrum s) {
  return t.*kind_of(s).values;
}

// Returns the spectrum named `name`, or nothing.
std::optional<spectrum> find_spectrum(std::string_view name);

// Returns the names joined by `separator`: "sa, sv, sd, psa, psv" for ", ". Inline, as the
// plots that name the kinds do not link the engine.
inline std::string spectrum_names(std::string_view separator) {
  std::string text;
  for (const spectrum_kind& k : spectrum_kinds) {
    if (!text.empty()) text += separator;
    text += k.name;
  }
  return text;
}

}  // namespace spectra::engine
