// The system-call seam.
#include "base/sys.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifdef SPECTRA_FAULTS
#include <atomic>

#include "base/sys_faults.h"
#endif

namespace spectra::base::sys {

namespace {

#ifdef SPECTRA_FAULTS

std::array<std::atomic<long>, call_kinds> made{};
fault armed{};
std::atomic<bool> no_unnamed{false};

enum class injected { none, fail, shorten };

// Counts a call of `kind`; says whether the armed fault hits it (errno is then set).
injected hit(call kind) {
  const long nth = ++made[static_cast<std::size_t>(kind)];
  if (armed.nth != nth || armed.kind != kind) return injected::none;
  if (armed.signal != 0) {
    ::kill(::getpid(), armed.signal);
    return injected::none;
  }
  if (armed.err == 0) return injected::shorten;
  errno = armed.err;
  return injected::fail;
}

std::size_t halved(std::size_t n) { return n > 1 ? n / 2 : n; }

#define SPECTRA_FAULT_POINT(kind, on_fail, on_short) \
  switch (hit(kind)) {                               \
    case injected::fail:                             \
      on_fail;                                       \
    case injected::shorten:                          \
      on_short;                                      \
      break;                                         \
    case injected::none:                             \
      break;                                         \
  }

#else
#define SPECTRA_FAULT_POINT(kind, on_fail, on_short)
#endif

// Retries `f` while it fails with EINTR.
template <class F>
auto retrying(F f) {
  for (;;) {
    auto r = f();
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

#ifdef SPECTRA_FAULTS
void arm(const fault& f) { armed = f; }

void refuse_unnamed(bool refuse) { no_unnamed = refuse; }

namespace {
std::atomic<bool> shrunk{false};
}  // namespace

void shrink_steps(bool shrink) { shrunk = shrink; }

bool steps_shrunk() { return shrunk; }

std::array<long, call_kinds> calls_made() {
  std::array<long, call_kinds> counts{};
  for (std::size_t k = 0; k < call_kinds; ++k) counts[k] = made[k].load();
  return counts;
}
#endif

int open(const char* path, int flags, int mode) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::open, return -1, {});
    return ::open(path, flags | O_CLOEXEC, mode);
  });
}

ssize_t read(int fd, void* buf, std::size_t n) {
  return retrying([&]() -> ssize_t {
    std::size_t want = n;
    SPECTRA_FAULT_POINT(call::read, return -1, want = halved(n));
    return ::read(fd, buf, want);
  });
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  return retrying([&]() -> ssize_t {
    std::size_t want = n;
    SPECTRA_FAULT_POINT(call::write, return -1, want = halved(n));
    return ::write(fd, buf, want);
  });
}

int fstat(int fd, struct stat& st) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::fstat, return -1, {});
    return ::fstat(fd, &st);
  });
}

int stat(const char* path, struct stat& st) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::stat, return -1, {});
    return ::stat(path, &st);
  });
}

int lstat(const char* path, struct stat& st) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::stat, return -1, {});
    return ::lstat(path, &st);
  });
}

int readlink(const char* path, std::string& target) {
  // A link's text may be longer than any guess: grown until it fits.
  for (std::size_t room = 256;; room *= 2) {
    target.resize(room);
    const ssize_t n = retrying([&]() -> ssize_t {
      SPECTRA_FAULT_POINT(call::readlink, return -1, {});
      return ::readlink(path, target.data(), room);
    });
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) < room) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
  }
}

int ftruncate(int fd, off_t length) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::ftruncate, return -1, {});
    return ::ftruncate(fd, length);
  });
}

int fsync(int fd) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::fsync, return -1, {});
    return ::fsync(fd);
  });
}

int fdatasync(int fd) {
  return retrying([&] {
    SPECTRA_FAULT_POINT(call::fdatasync, return -1, {});
    return ::fdatasync(fd);
  });
}

void start_writeback(int fd, off_t offset, off_t length) {
  SPECTRA_FAULT_POINT(call::sync_file_range, return, {});
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

int create_unique(std::string& path_template) {
  // Not retried: a failed attempt may have changed the template.
  SPECTRA_FAULT_POINT(call::open, return -1, {});
  const int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp makes the file private; a file renamed into place gets the usual mode, or none is
  // made.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const int changed = retrying([&] {
    SPECTRA_FAULT_POINT(call::fchmod, return -1, {});
    return ::fchmod(fd, 0666 & ~mask);
  });
  if (changed != 0) {
    const int err = errno;
    unlink(path_template.c_str());
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int create_unnamed(const char* folder) {
#ifdef SPECTRA_FAULTS
  if (no_unnamed) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return open(folder, O_TMPFILE | O_WRONLY, 0666);
}

int link_unnamed(int fd, const char* path) {
  SPECTRA_FAULT_POINT(call::link, return -1, {});
  // The descriptor itself needs CAP_DAC_READ_SEARCH; its name in /proc does not.
  if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int rename(const char* from, const char* to) {
  SPECTRA_FAULT_POINT(call::rename, return -1, {});
  return ::rename(from, to);
}

int exchange(const char* a, const char* b) {
  SPECTRA_FAULT_POINT(call::rename, return -1, {});
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int unlink(const char* path) {
  SPECTRA_FAULT_POINT(call::unlink, return -1, {});
  return ::unlink(path);
}

int close(int fd) {
#ifdef SPECTRA_FAULTS
  if (hit(call::close) == injected::fail) {
    // As the kernel does: the descriptor is gone whatever the error says.
    const int err = errno;
    ::close(fd);
    errno = err;
    return err == EINTR ? 0 : -1;
  }
#endif
  const int r = ::close(fd);
  return r == 0 || errno == EINTR ? 0 : -1;
}

namespace {

pid_t fork_process() {
  SPECTRA_FAULT_POINT(call::fork, return -1, {});
  return ::fork();
}

}  // namespace

int pipe(int ends[2]) {
  SPECTRA_FAULT_POINT(call::pipe, return -1, {});
  return ::pipe2(ends, O_CLOEXEC);
}

void close_after_exit(int fd) {
  // The helper holds the file until the pipe's write end, left open here, closes with this
  // process; it holds nothing else, so that no reader of this process's output waits for it.
  int ends[2];
  if (pipe(ends) != 0) {
    close(fd);
    return;
  }
  const pid_t pid = fork_process();
  if (pid == 0) {
    // Only async-signal-safe calls: the other threads of the parent are not here.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const unsigned low = static_cast<unsigned>(std::min(fd, ends[0]));
    const unsigned high = static_cast<unsigned>(std::max(fd, ends[0]));
    if (low > 0) ::close_range(0, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
    char c;
    while (::read(ends[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
    ::_exit(0);
  }
  ::close(ends[0]);
  if (pid < 0) ::close(ends[1]);
  // With a helper, its copy is now the last.
  close(fd);
}

}  // namespace spectra::base::sys
