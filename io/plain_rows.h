// The plain-row reader: lines that hold one whole row of plain numbers, read straight from a
// buffer as the free-form read would read them, the common table line at a fraction of the cost.
#pragma once

#include <cstddef>
#include <string_view>

namespace spectra::io {

// Reads the leading lines of `text` that each hold a whole row of `nvalues` plain numbers (fields
// of digits, point, sign and exponent, separated by blanks or single commas; anything may follow
// the last) and end in a line feed, as the free-form read of one row per line would read them:
// value k of row r goes to columns[k][r]. Stops at the first other line, leaving it and the rest
// to the free-form read, or after `max_rows` rows. Returns the rows read; `used` gets the bytes of
// their lines.
std::size_t read_plain_rows(std::string_view text, int nvalues, float* const* columns,
                            std::size_t max_rows, std::size_t& used);

// Reads as above, the values kept in double.
std::size_t read_plain_rows(std::string_view text, int nvalues, double* const* columns,
                            std::size_t max_rows, std::size_t& used);

}  // namespace spectra::io
