// The command line of spectra-select.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "select/meta.h"
#include "select/suite.h"

namespace spectra::select {

// Exit status of a run whose suite fails its criterion.
inline constexpr int criterion_failed_status = 3;

// What one run does.
struct options {
  std::vector<std::string> spectra;   // the spectra-batch CSVs, read in this order
  std::string output;                 // the result CSV; "-": standard output
  std::string target;                 // built-in text or file
  std::string target_unit;            // of a target file, from FILE:UNIT; empty: none
  std::vector<double> print_periods;  // --print-target: print the target there and stop
  bool print_target = false;
  std::string units;      // acceleration unit of spectra with bare column names
  std::string component;  // psa, rotd50, rotd100; empty: chosen by the run
  std::optional<period_range> range;
  request req;
  std::string meta;             // metadata CSV; empty: none
  std::vector<filter> filters;  // --where, on it
  std::string plot;             // SVG; empty: none
  std::string title;
};

// The options of a run, or the exit status when there is none to do.
struct parsed {
  std::optional<options> run;
  int status = 0;
};

// Parses and checks the command line; prints help, version or the usage error itself.
parsed parse_options(int argc, char** argv);

// Runs as `o` says; returns the exit status (1: an input or an output failed; 3: the suite fails
// its criterion).
int run(const options& o);

}  // namespace spectra::select
