// The records the readers return, and their errors as values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/units.h"

namespace spectra::records {

// The direction of a record's motion, where its file says it.
enum class component { unknown, horizontal, vertical };

// One ground-motion acceleration record sampled at a constant interval.
struct record {
  std::string name;                // the path as given, or `path#label` for the columns of a table
                                   // and `path#channel` for the components of one file
  double dt = 0.0;                 // sampling interval in seconds
  std::vector<double> acc;         // accelerations, one per sample
  std::optional<base::unit> unit;  // the unit the file states; nothing when it states none
  std::string channel = {};        // the file's own code of the component (EW, HNZ), or empty
  component direction = component::unknown;
};

// What went wrong reading one file; `line` is 1-based, 0 when not tied to a line.
struct read_error {
  std::string path;
  long line = 0;
  std::string what;
};

// The records of one file, or the error that stopped its read (then `records` is empty), and what
// the reader did that its caller should say.
struct read_result {
  std::vector<record> records;
  std::optional<read_error> error;
  std::vector<std::string> notes = {};  // "PATH: what was done", said but no failure
};

// Returns the result of a read that failed at `line` of `path`.
inline read_result read_failure(const std::string& path, long line, std::string what) {
  return {{}, read_error{path, line, std::move(what)}, {}};
}

// The precision a reader keeps numbers in where it has a choice: the accelerogram table's reader
// is the interactive program's, in single, or the same syntax kept in double.
enum class precision { single, double_precision };

}  // namespace spectra::records
