// Fixed-width numeric blocks and header lines of the Fortran-era strong-motion formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "records/text.h"

namespace spectra::records::detail {

// A Fortran edit descriptor's repeat count and field width: `(8F10.5)` gives {8, 10}.
struct fortran_format {
  int per_line = 0;
  int width = 0;
};

// Reads the first `(nXw` or `(nXw.d` in `text` (X one of I, F, E, G, D in any case); nothing when
// there is none or its numbers are out of reason.
std::optional<fortran_format> parse_fortran_format(std::string_view text);

// Reads `count` values from the next lines of `lines` into `out`, for a record read in precision
// `single` when set. A line whose blank-separated words are all numbers gives them; any other line
// is cut into fields of `width` characters, as Fortran reads it, so that values that touch
// (`1.5057E+0-2.2223E+0`) part. On failure returns the error, naming `what` and the line.
std::optional<read_error> read_values(line_reader& lines, std::size_t count, int width,
                                      std::vector<double>& out, bool single,
                                      const std::string& path, std::string_view what);

// Reads `count` fields of a header block as text, cut as read_values cuts them; blank fields of
// a fixed-width line are empty. On failure returns the error, naming `what`.
std::optional<read_error> read_fields(line_reader& lines, std::size_t count, int width,
                                      std::vector<std::string_view>& out, const std::string& path,
                                      std::string_view what);

// Reads `text`, blanks trimmed, as a whole integer; a blank field is 0, as Fortran reads it.
std::optional<long> field_integer(std::string_view text);

// Returns `bytes` up to the first control-Z, the end-of-file mark of files written under DOS,
// which some producers pad their files with.
inline std::string_view before_eof_mark(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

// Returns `text` without its leading and trailing blanks, tabs and CRs.
std::string_view trim(std::string_view text);

// Reads the leading integer of `text` (after blanks); nothing when it does not start with one.
std::optional<long> leading_integer(std::string_view text);

}  // namespace spectra::records::detail
