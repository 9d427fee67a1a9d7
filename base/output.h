// A program's output file, written whole or not at all. A regular file (or a new one) is written
// into a file without a name beside it, made durable, and given its name only at the commit, so
// that a run that fails, is interrupted or is killed never creates or replaces it; where the file
// system cannot make a file without a name, into a temporary file that is renamed. A symbolic
// link is followed and its target replaced so, in the target's own folder. A character device or
// a FIFO is written straight; "-" (or an empty path) is standard output; a folder is refused.
#pragma once

#include <initializer_list>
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
  // Drops what was written if it was not committed.
  ~output_file();

  // Opens the output at `path` as the rules above say; returns what went wrong, or an empty text.
  std::string open(const std::string& path);

  // Appends `text`; returns what went wrong, or an empty text.
  std::string write(std::string_view text);

  // Makes the file durable and gives it its name, replacing what was there; returns what went
  // wrong (then nothing was replaced), or an empty text. A large file that this replaces is freed
  // by a helper process once this one ends. A device or FIFO is closed.
  std::string commit();

  // Drops what was written to a file that is not yet committed.
  void discard();

  friend std::string commit_together(std::initializer_list<output_file*> files);

 private:
  enum class kind { none, standard_output, straight, unnamed, named };
  std::string make_durable();
  std::string name_temporarily();
  std::string commit_unnamed();
  std::string commit_named();
  std::string failed(int err);

  kind kind_ = kind::none;
  std::string path_;       // as given, for the messages
  std::string target_;     // the file to replace: the path, its symbolic links followed
  std::string temporary_;  // the temporary name while there is one
  int slot_ = -1;          // of the temporary name among those the signal handlers remove
  int fd_ = -1;
  std::size_t written_ = 0;  // bytes written so far
  std::size_t flushed_ = 0;  // bytes whose writing to the device has been started
  std::size_t synced_ = 0;   // bytes the syncer was asked to make durable
  class syncer;
  std::unique_ptr<syncer> syncer_;
  bool no_syncer_ = false;  // none could start
};

// Commits `files` (opened and written) as one: every regular file is made durable under a
// temporary name first, then all take their names with the ends held (SIGINT, SIGTERM, SIGHUP),
// each swapped with the file it replaces; when one cannot, those before it are swapped back, so
// that all are replaced or none (a crash between the swaps aside). Where the file system cannot
// swap, a file is renamed over the old one, which no later failure takes back. Standard output,
// devices and FIFOs are closed last. Returns what went wrong, or an empty text; on a failure
// every file not yet committed is dropped.
std::string commit_together(std::initializer_list<output_file*> files);

// From now on, an allocation that fails anywhere in the process ends it at once with
// "`program`: out of memory" on standard error and status 1, removing the temporary file of an
// output not yet committed: no thread is left to end on an exception it cannot handle.
void end_when_out_of_memory(const char* program);

}  // namespace spectra::base
