// Fixed-width numeric blocks and header lines of the Fortran-era strong-motion formats.
#pragma once

#include <new>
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

// What the readers of files of one or more channels share (COSMOS, CSMIP, GeoNet): the lines, the
// records read with their labels, the error that ends the read.
class channel_reader {
 public:
  channel_reader(std::string_view bytes, const std::string& path, bool single)
      : lines_(bytes), path_(path), single_(single) {}
  virtual ~channel_reader() = default;

 protected:
  // Reads one channel from the current line on and takes the line after it into have_; false,
  // with error_ set, when it cannot.
  virtual bool read_channel() = 0;

  // Reads channels from the current line on until the lines end, or returns the first error. The
  // records are named FILE#LABEL by their labels where each is given and none twice, else by
  // their places from 1 where there are several, else FILE.
  read_result read_channels();

  void fail(long line, std::string what) { error_ = read_error{path_, line, std::move(what)}; }
  // Keeps record `r` with its label, empty where the file gives none.
  void keep(record r, std::string label);
  // Takes the next line that is not blank into have_.
  void next_nonblank() {
    have_ = lines_.next();
    pass_blank_lines();
  }
  // Passes the blank lines from the current one on.
  void pass_blank_lines() {
    while (have_ && is_blank(lines_.text())) have_ = lines_.next();
  }

  line_reader lines_;
  const std::string& path_;
  bool single_;
  bool have_ = false;  // the current line is not yet taken
  std::optional<read_error> error_;
  std::vector<record> records_;
  std::vector<std::string> labels_;
};

// Returns channel number `n` as a label; none (empty) where it is not positive.
inline std::string positive_label(long n) { return n > 0 ? std::to_string(n) : std::string(); }

// Reads `bytes`, up to their control-Z, with a Reader (a channel_reader with a read()); running
// out of memory is the file's error.
template <class Reader>
read_result read_channel_file(std::string_view bytes, const std::string& path, precision p) try {
  return Reader(before_eof_mark(bytes), path, p == precision::single).read();
} catch (const std::bad_alloc&) {
  return {{}, read_error{path, 0, "out of memory"}};
}

}  // namespace spectra::records::detail
