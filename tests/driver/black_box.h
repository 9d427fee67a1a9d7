// Runs the real spectra binary in a scratch folder and compares what it leaves, byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#ifndef SPECTRA_BIN
#error "SPECTRA_BIN must name the spectra binary"
#endif

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spectra::black_box {

namespace fs = std::filesystem;

// What one run of the binary left behind.
struct outcome {
  std::string out;      // standard output
  std::string err;      // standard error
  std::string status;   // "exit N" or "signal N"
  long max_rss_kb = 0;  // peak resident memory of the child
};

// How to start a run: the binary and its arguments, and limits set in the child before exec.
struct launch {
  std::string bin = SPECTRA_BIN;
  std::vector<std::string> args;
  std::optional<int> cpu;                      // bound to this one processor
  std::optional<unsigned long> address_space;  // RLIMIT_AS in bytes
  bool interrupt_ignored = false;              // SIGINT ignored, as a shell does for `cmd &`
  std::vector<std::string> env;                // NAME=VALUE added to the environment
};

// A run of the program under test with `args`.
inline launch with_args(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

// A run of the binary that goes on while the test acts on it. A child still running when this is
// destroyed is killed and reaped, so a failed test leaves no process behind.
class running {
 public:
  running(pid_t pid, fs::path out_path, fs::path err_path);
  running(running&& other) noexcept;
  running& operator=(running&&) = delete;
  ~running();

  // Returns true once the child has ended; never blocks.
  bool ended();

  // Sends signal `sig` to the child, unless it has already been reaped.
  void send(int sig) const;

  // Returns the child's process id, or -1 once it has been reaped.
  pid_t pid() const { return pid_; }

  // Waits for the child to end and returns what it left.
  outcome wait();

 private:
  outcome collect() const;

  pid_t pid_ = -1;
  int wait_status_ = 0;
  long max_rss_kb_ = 0;
  fs::path out_path_;
  fs::path err_path_;
};

// A fresh temporary folder with a work folder inside; the binary runs with the work folder as cwd.
// Kept on disk (and its path printed) when the test has failed, removed otherwise.
class scratch {
 public:
  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  // Returns the folder the binary runs in.
  const fs::path& work() const { return work_; }

  // Writes `bytes` to `name` inside the work folder, creating parent folders.
  void put(const fs::path& name, std::string_view bytes) const;

  // Copies the contents of folder `from` into the work folder.
  void copy_in(const fs::path& from) const;

  // Runs the binary once with standard input read from the file `stdin_file`.
  outcome run_with_stdin_file(const fs::path& stdin_file) const;

  // Runs the binary once with `stdin_bytes` as its whole standard input.
  outcome run(std::string_view stdin_bytes) const;

  // Starts the binary with `stdin_bytes` as its standard input and returns at once; with `cpu`
  // the child is bound to that one processor before it starts.
  running start(std::string_view stdin_bytes, std::optional<int> cpu = std::nullopt) const;

  // Starts a program as `how` says with `stdin_bytes` as its standard input and returns at once.
  running start(const launch& how, std::string_view stdin_bytes) const;

  // Runs a program as `how` says with `stdin_bytes` as its whole standard input.
  outcome run(const launch& how, std::string_view stdin_bytes) const;

  // Returns the names in the work folder, sorted, one level deep.
  std::vector<std::string> listing() const;

 private:
  running spawn(const fs::path& stdin_file, const launch& how) const;

  fs::path root_;
  fs::path work_;
};

// Returns the whole content of file `path`; fails the test if it cannot be read.
std::string slurp(const fs::path& path);

// Returns the call counts a fault build wrote to `path` ("KIND N" lines), by kind.
std::map<std::string, long> read_counts(const fs::path& path);

// Writes `bytes` to `path` exactly.
void spill(const fs::path& path, std::string_view bytes);

// Splits `text` after every line feed; a last piece without one is kept.
std::vector<std::string> split_lines(std::string_view text);

// Renders `text` with control and non-ASCII bytes as escapes, so CR, tab and control-Z show.
std::string escaped(std::string_view text);

// Succeeds when `actual` equals `expected`; otherwise names the first differing line of each.
testing::AssertionResult same_bytes(std::string_view what, std::string_view expected,
                                    std::string_view actual);

// Returns the seven console lines of a complete dialogue with `echo` as the echo line (no line
// end).
std::string transcript(std::string_view echo);

// Returns the console lines written before the table is read.
std::string table_prompt();

// Returns the console lines written before the damping read, with `echo` as the echo line.
std::string damping_prompt(std::string_view echo);

// Returns a table with a header line and `rows` rows of LF-ended lines; row i (from 0) has the
// time i * step printed with `decimals` decimals and 21 small accelerations.
std::string make_table(int rows, double step, int decimals);

}  // namespace spectra::black_box
