// The command line of spectra-plot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/svg.h"

namespace spectra::plot {

// Exit status of a run whose target check fails: the statistic below 0.9 x target, or nothing
// at the target's damping to check.
inline constexpr int check_failed_status = 3;

// What one run does.
struct options {
  std::vector<std::string> files;
  std::string output;
  std::string target;                   // empty: none
  std::string target_unit;              // from --target FILE:UNIT; empty: none
  unit_set units;                       // -u: of files that state none; empty: not given
  std::optional<double> table_damping;  // of spectrum tables, which do not record it
  bool automatic_spectra = true;  // the acceleration panel: psa where every input has it, else sa
  figure fig;                     // fig.unit is set by the run from the inputs
};

// The options of a run, or the exit status when there is none to do.
struct parsed {
  std::optional<options> run;
  int status = 0;
};

// Parses and checks the command line; prints help, version or the usage error itself.
parsed parse_options(int argc, char** argv);

// Runs as `o` says; returns the exit status (1: some input or the output failed; 3: the target
// check failed).
int run(const options& o);

}  // namespace spectra::plot
