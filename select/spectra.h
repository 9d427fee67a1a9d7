// The candidates of a selection, read from one or more of spectra-batch's long CSVs: every record
// (or pair) at the target's damping that has the chosen spectrum, on one period grid, their values
// in one array.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/read.h"
#include "select/suite.h"

namespace spectra::select {

// What to read.
struct spectra_request {
  std::vector<std::string> paths;  // read in this order
  std::string component;  // psa, rotd50, rotd100; empty: chosen from the first file's columns
  criterion code = criterion::none;  // of the default component: rotd100 for ASCE 7
  std::string units;                 // of files whose columns name none; empty: unknown
  double damping = 0.05;             // the target's
};

// The candidates read.
struct candidate_spectra {
  plot::curve_index index;         // every curve of every file
  std::vector<std::size_t> ids;    // the candidates' curves, in the files' order
  std::string component;           // the spectrum read
  std::string unit;                // of every file; empty: unknown
  std::vector<double> periods;     // s, of the first candidate; every other's within 1e-9
  value_array values;              // candidates x periods, row by row
  std::vector<std::string> notes;  // what the read has to tell the user
};

// Reads the files of `q` in turn into `c`; returns the error, as PATH:LINE: what (PATH: what for
// a file as a whole), empty when none. A file is refused when it lacks the component, states
// another unit than the first, has no candidate at the damping, holds a record of an earlier
// file, or when a candidate's periods differ from the first candidate's.
std::string read_candidates(const spectra_request& q, candidate_spectra& c);

// Returns `v` in four digits, as the messages and the report give it.
std::string brief(double v);

}  // namespace spectra::select
