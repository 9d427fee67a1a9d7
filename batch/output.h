// The CSV output of spectra-batch: written to a temporary file beside the target and renamed
// into place only once complete, so that an interrupted or failed run never creates or replaces
// it; or written to standard output.
#pragma once

#include <string>
#include <string_view>

namespace spectra::batch {

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Removes the temporary file if it was not committed.
  ~output_file();

  // Opens a temporary file in the folder of `path`, or standard output for an empty path;
  // returns what went wrong, or an empty text.
  std::string open(const std::string& path);

  // Appends `text`; returns what went wrong, or an empty text.
  std::string write(std::string_view text);

  // Writes the file out to its device and renames it to its path; returns what went wrong, or an
  // empty text.
  std::string commit();

  // Removes the temporary file.
  void discard();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::size_t written_ = 0;  // bytes written so far
  std::size_t flushed_ = 0;  // bytes whose writing to the device has been started
};

// Appends `text` as one CSV field, quoted as RFC 4180 says when it holds a comma, a quote or a
// line end.
void append_field(std::string& line, std::string_view text);

// Appends the shortest decimal text that reads back to `v`, or to the single `v` when `single`.
void append_number(std::string& line, double v, bool single);

}  // namespace spectra::batch
