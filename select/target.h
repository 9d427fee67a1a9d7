// Target spectra of a selection: a file's, or the design spectra of ASCE 7-16 and EN 1998-1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/data.h"

namespace spectra::select {

// ASCE 7-16 §11.4.6, two-period design response spectrum; `mcer` multiplies it by 1.5 (§11.4.7).
struct asce7_parameters {
  double sds = 0, sd1 = 0, tl = 0;  // SDS and SD1 in g, TL in s
  bool mcer = false;
};

// EN 1998-1:2004 §3.2.2.2, horizontal elastic response spectrum of Type 1 or 2 on ground A to E
// (Tables 3.2 and 3.3).
struct ec8_parameters {
  int type = 1;
  char ground = 'A';
  double ag = 0;  // design ground acceleration on type A ground, in the target's unit
  double xi = 5;  // viscous damping in percent
  double s = 0, tb = 0, tc = 0, td = 0;  // soil factor, corner periods in s
  double eta = 1;                        // damping correction, sqrt(10 / (5 + xi)) >= 0.55
};

// The longest period of the EN 1998-1 elastic spectrum (§3.2.2.2 (2)P, beyond it Annex A).
inline constexpr double ec8_longest_period = 4;

// A target spectrum: values of spectral acceleration at periods, in `unit`.
struct target {
  enum class kind { file, asce7, ec8 };
  kind from = kind::file;
  std::string label;      // for the report and the legend
  std::string unit;       // acceleration unit as plot::acceleration_unit spells it; empty: none
  double damping = 0.05;  // the damping ratio it is meant for
  double factor = 1;      // applied to every value: from the parameters' unit to `unit`
  asce7_parameters asce7;
  ec8_parameters ec8;
  plot::target_spectrum file;  // kind::file

  // Returns the value at `period` (s) in `unit`; NaN outside the periods it is defined at.
  double at(double period) const;

  // Returns the longest period it is defined at, in s.
  double longest() const;

  // Returns the periods where its shape changes (corners and the rows of a file), in s.
  std::vector<double> corners() const;

  // Gives its values in `to` (an acceleration unit); returns false when no factor is known.
  bool convert(const std::string& to);
};

// A target or what is wrong with its text.
struct target_result {
  std::optional<target> t;
  std::string error;
};

// Tells whether `definition` names a built-in target (asce7:... or ec8:...).
bool is_builtin(std::string_view definition);

// Reads `asce7:SDS=1.0,SD1=0.6,TL=8[,mcer]` (SDS and SD1 in g, TL in s) or
// `ec8:TYPE=1,GROUND=C,AG=0.25g[,XI=5]` (AG with its unit, XI in percent).
target_result builtin_target(std::string_view definition);

// Reads the two-column target file `path` holding `bytes`; `unit` (empty: none) is the one the
// command line gives it.
target_result file_target(const std::string& path, std::string_view bytes, const std::string& unit);

// Returns the EN 1998-1 parameters S, TB, TC, TD of `type` (1 or 2) and `ground` ('A' to 'E').
std::optional<ec8_parameters> ec8_table(int type, char ground);

}  // namespace spectra::select
