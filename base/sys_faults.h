// Fault injection into the system-call seam, for the tests only: exists in builds of the seam
// compiled with SPECTRA_FAULTS, never in the program that users run.
#pragma once

#include <array>
#include <cstddef>

namespace spectra::base::sys {

enum class call : unsigned char {
  open,
  read,
  write,
  fstat,
  ftruncate,
  close,
  fdatasync,
  fsync,
  sync_file_range,
  stat,
  readlink,
  fchmod,
  link,
  rename,
  unlink,
  pipe,
  fork
};
inline constexpr std::size_t call_kinds = 17;
inline constexpr const char* call_names[call_kinds] = {
    "open",      "read",   "write",           "fstat", "ftruncate", "close",
    "fdatasync", "fsync",  "sync_file_range", "stat",  "readlink",  "fchmod",
    "link",      "rename", "unlink",          "pipe",  "fork"};

// The n-th call (from 1) of one kind fails once with `err`, or, with err == 0, does half of what
// it was asked (a short read or write). With `signal`, that call is made as asked, the signal
// sent to the process just before it.
struct fault {
  call kind = call::open;
  long nth = 0;
  int err = 0;
  int signal = 0;
};

// Arms `f` for the rest of the process.
void arm(const fault& f);

// Makes every create_unnamed fail with EOPNOTSUPP, as on a file system without O_TMPFILE.
void refuse_unnamed(bool refuse);

// Makes an output file start its background writing, sync and hold of a replaced file after
// tens of kilobytes instead of megabytes, so that small outputs take those paths too.
void shrink_steps(bool shrink);
bool steps_shrunk();

// Returns how many calls of each kind the process has made so far, retries included.
std::array<long, call_kinds> calls_made();

}  // namespace spectra::base::sys
