// The spectra a plot draws: curves of one record (or pair) at one damping, read from either CSV.
#pragma once

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/units.h"
#include "records/record.h"

namespace spectra::plot {

// Returns the name of the spectrum `text` names: sa, sv, sd, psa, psv, or rotdNN spelled as
// spectra-batch writes it (rotd00, rotd50, rotd5.5, rotd100, from rotd0, rotd050 and the like);
// nothing when it names none.
std::optional<std::string> spectrum_name(std::string_view text);

// Returns what spectrum `name` (as spectrum_name gives it) measures: RotD is an acceleration.
dimension dimension_of(const std::string& name);

// Returns the axis title of spectrum `name`: Spectral acceleration Sa, RotD50 (PSA), ...
std::string long_name(const std::string& name);

// The largest magnitude of a period or value that can be drawn: beyond it axis arithmetic
// overflows, and no spectrum in any unit comes near it.
inline constexpr double drawable_limit = 1e100;

// An input failure: the file, its line (0: the file as a whole) and what is wrong.
using input_error = records::read_error;

// Formats `e` as PATH:LINE: what (PATH: what for the file as a whole).
std::string error_text(const input_error& e);

// One record, or one pair of components for RotD, at one damping; a missing field (********
// or nan) is a NaN value.
struct curve {
  std::string record;
  double damping = std::numeric_limits<double>::quiet_NaN();  // NaN: not recorded
  std::vector<double> period;
  std::map<std::string, std::vector<double>> value;  // the spectra this record has, by name
};

// A design or target spectrum: increasing periods from 0 and their values.
struct target_spectrum {
  std::string name;  // the file
  std::vector<double> period;
  std::vector<double> value;
  std::string unit;           // acceleration unit as in unit_set; empty: not stated
  double damping = 0.05;      // the damping it is meant for
  long zero_period_line = 0;  // the line of its row at T = 0, 0 when none
};

// Returns the target's value at `period`: linear in log T between its rows, linear in T on the
// stretch from T = 0; NaN outside its periods.
double interpolate(const target_spectrum& t, double period);

}  // namespace spectra::plot
