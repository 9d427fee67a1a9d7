// The reader of one- and two-column text records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace spectra::records {

// Reads the record in `bytes` (the file `path`): `#` comment lines (indented too), an optional
// header line, then rows of acceleration alone (sampled at `dt`, which must then be given) or of
// time and acceleration. The times give dt and must be even, each within half a unit of its last
// decimal where the decimals cannot hold the grid; a `dt` given replaces them, with a note.
// In single precision (`p`), a value beyond its range is refused on its line.
read_result read_columns(std::string_view bytes, const std::string& path, std::optional<double> dt,
                         precision p = precision::double_precision);

// The times of a record's rows: their values, lines and texts as printed.
struct row_times {
  std::vector<double> t;
  std::vector<long> line;
  std::vector<std::string_view> text;
};

// Sets `dt` from the first and the last of `times`, two at least, which must increase evenly:
// each within half a unit of its last decimal where the decimals cannot hold the grid, else
// exact but for a float's rounding. Returns the error that names the row farthest off, or none.
std::optional<read_error> step_of_times(const row_times& times, const std::string& path,
                                        double& dt);

// Says whether `bytes` hold one or two numeric columns after optional comments and one header
// line; else sets `why`.
bool is_columns(std::string_view bytes, std::string& why);

}  // namespace spectra::records
