// Pairs of horizontal components for orientation-independent spectra: given on the command line
// or found by the component codes in the file names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace spectra::batch {

// Two inputs (indices into the file list) that form one horizontal pair: their records, or two
// records named by their labels (of one file, or of two).
struct file_pair {
  std::size_t first, second;  // first < second, or equal for two records of one file
  std::string first_label = {}, second_label = {};  // empty: the file's one record
  std::string given = {};                           // the --pair text, for its messages
};

// What pairing found: the pairs, and one message per file that could not be paired or was left
// out (a vertical component).
struct pairing {
  std::vector<file_pair> pairs;
  // (file, "PATH: what is wrong"), counted as failures
  std::vector<std::pair<std::size_t, std::string>> errors;
  // (file, "PATH: what was left out"), not failures
  std::vector<std::pair<std::size_t, std::string>> notes;
  // Files of a format whose files may hold the components of one motion, that their names did not
  // pair: once read, a file of several records pairs its two horizontal ones, and a file of one
  // says what its name said instead.
  struct within_file {
    std::size_t file;
    std::string name_said;  // "PATH: what was wrong or left out", of its name
    bool error;             // whether that counts as a failure
  };
  std::vector<within_file> within;
};

// Pairs the files of one folder whose names differ in one place only, where both hold a horizontal
// component code: azimuths 90 degrees apart, N/E, NS/EW, HNN/HNE, HN1/HN2, H1/H2, X/Y, L/T and
// the like. Codes of words decide over azimuths where a file has both kinds of partner. Vertical
// components (UP, V, Z, HNZ, UD, DWN) are left out with a note; any other file left unpaired is
// an error that says why.
pairing pair_automatically(const std::vector<std::string>& files);

// Returns the contiguous ranges [begin, end) of the file list that no pair crosses, in order:
// the units that may be computed, written or given to a shard apart.
std::vector<std::pair<std::size_t, std::size_t>> units(std::size_t files,
                                                       const std::vector<file_pair>& pairs);

}  // namespace spectra::batch
