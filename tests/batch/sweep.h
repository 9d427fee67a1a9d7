// The fault and signal sweeps of a program that writes files, for any program built with the
// hooks of faults_main.cpp: one row says how to run it and which files it writes.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {

// A run of a program to sweep.
struct swept {
  std::string name;
  std::string bin;      // the program built with the fault hooks
  std::string program;  // the name its messages start with, e.g. "spectra-batch"
  std::vector<std::string> args;
  std::vector<std::string> outputs;             // the files it writes, from the work folder
  std::function<void(const scratch&)> prepare;  // writes the inputs and any old outputs
  std::vector<std::string> env;  // more NAME=VALUE: SPECTRA_SMALL_STEPS=1, SPECTRA_NO_UNNAMED=1
  // An input that fails leaves its lines out of a written output, with status 1 (spectra-batch
  // without --strict); otherwise a failed run writes nothing.
  bool inputs_may_fail = false;
  // The outputs are committed as one: a run leaves all of them old (or none) or all new.
  bool together = false;
};

// Names the run in a test's messages.
inline void PrintTo(const swept& r, std::ostream* os) { *os << r.name; }

// Runs `r` once, counting its system calls of each kind, then once for each call of each kind
// failing (with EIO, ENOSPC, EINTR, or coming back short), every call where a kind makes few,
// `most_per_kind` spread evenly over them where it makes more. Each run must end with the clean
// run's outputs and standard error and status 0, or with a message of its own and status 1, the
// old outputs as they were (or none); the other files untouched, no file left. A short read or
// write, an interrupted call that is retried and a failed hint (sync_file_range, or the helper
// that frees a replaced output: pipe, fork) must give the clean run. Returns the injected runs.
int fault_sweep(const swept& r, int most_per_kind);

// Runs `r` once counting its calls, then with SIGINT, SIGTERM and SIGHUP in turn sent to it just
// before calls of each kind (up to `per_kind` of each, spread evenly): each run must end by that
// signal with no message of its own, every output as it was or as the clean run wrote it, no file
// left (a run that makes fewer calls of the kind than asked, as the background sync may, must
// end as the clean one). Returns the runs.
int signal_sweep(const swept& r, int per_kind);

}  // namespace spectra::black_box
