// The command line of spectra-plot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/svg.h"

namespace spectra::plot {

// What one run does.
struct options {
  std::vector<std::string> files;
  std::string output;
  std::string target;             // empty: none
  bool automatic_spectra = true;  // the acceleration panel: psa where every input has it, else sa
  figure fig;
};

// The options of a run, or the exit status when there is none to do.
struct parsed {
  std::optional<options> run;
  int status = 0;
};

// Parses and checks the command line; prints help, version or the usage error itself.
parsed parse_options(int argc, char** argv);

// Runs as `o` says; returns the exit status (1: some input or the output failed).
int run(const options& o);

}  // namespace spectra::plot
