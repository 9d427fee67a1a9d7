// Free-form read: values separated by blanks, tabs, commas and line ends, with null values,
// repeat counts and the slash; one read may span lines and discards the rest of its last line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace spectra::io {

class file_slot;

// What happens when a read meets the end of its source.
enum class eof_mode : unsigned char {
  report,  // the end is returned to the caller
  stop,    // the end stops the run
};

enum class read_status : unsigned char { ok, end_of_file };

// State of one free-form read: the source, the mode, a pending repetition and the slash flag.
struct free_read {
  file_slot* src = nullptr;
  eof_mode mode = eof_mode::stop;
  bool slashed = false;
  long long repeat_left = 0;  // further items that the pending repetition serves
  bool repeat_null = false;   // the pending repetition is of a null value
  double repeat_real = 0;
  bool repeat_is_text = false;
  std::string repeat_text;  // the last label read, kept for its repetition
};

// Starts a read on `src`; in stop mode a source already at its end stops the run.
read_status free_read_begin(free_read& rd, file_slot& src, eof_mode mode);

// Reads the next item into `x`, rounded to single precision; a null value leaves `x` unchanged.
read_status free_read_real(free_read& rd, float& x);

// Reads the next item into `x` as above, kept in double.
read_status free_read_real(free_read& rd, double& x);

// Reads the next item into `target`, cut or blank-filled to its width; a null leaves it unchanged.
read_status free_read_text(free_read& rd, std::span<char> target);

// Discards the rest of the current line; returns end_of_file when the source ends first.
read_status free_read_end(free_read& rd);

}  // namespace spectra::io
