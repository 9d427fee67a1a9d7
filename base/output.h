// A program's output file: written to a temporary file beside the target and renamed into place
// only once complete, so that an interrupted or failed run never creates or replaces it; or
// written to standard output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace spectra::base {

// Bytes after which a file being written is made durable again in the background: the device's
// cache flush takes longer the more it holds, and the commit's should find little.
inline constexpr std::size_t durable_step = std::size_t{16} << 20;

// Size from which a replaced output is freed after the run rather than in its rename.
inline constexpr long long large_output = 32LL << 20;

class output_file {
 public:
  output_file();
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
  // empty text. A large file that this replaces is freed by a helper process once this one ends.
  std::string commit();

  // Removes the temporary file.
  void discard();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::size_t written_ = 0;  // bytes written so far
  std::size_t flushed_ = 0;  // bytes whose writing to the device has been started
  std::size_t synced_ = 0;   // bytes the syncer was asked to make durable
  class syncer;
  std::unique_ptr<syncer> syncer_;
  bool no_syncer_ = false;  // none could start
};

}  // namespace spectra::base
