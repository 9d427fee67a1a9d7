// The CSV output of spectra-batch.
#include "batch/output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/sys.h"
#include "batch/shortest.h"

namespace spectra::batch {

namespace {

// The temporary file's name for the signal handlers, which may only read it: set before the file
// exists, cleared once it is renamed or removed.
char pending[4096];
std::atomic<bool> pending_set{false};

extern "C" void remove_pending_and_end(int sig) {
  if (pending_set.load()) base::sys::unlink(pending);
  // Ended by the signal, as without this handler.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watch(const std::string& temporary) {
  if (temporary.size() >= sizeof pending) return;
  std::memcpy(pending, temporary.c_str(), temporary.size() + 1);
  pending_set.store(true);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    if (before.sa_handler != SIG_IGN) std::signal(sig, remove_pending_and_end);
  }
}

void unwatch() { pending_set.store(false); }

constexpr std::size_t writeback_step = std::size_t{8} << 20;

std::string system_text(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

output_file::~output_file() { discard(); }

std::string output_file::open(const std::string& path) {
  path_ = path;
  if (path.empty()) {
    fd_ = 1;
    return {};
  }
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  temporary_ = folder + "." + base + ".XXXXXX";
  fd_ = base::sys::create_unique(temporary_);
  if (fd_ < 0) {
    temporary_.clear();
    return system_text(path);
  }
  watch(temporary_);
  return {};
}

std::string output_file::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = base::sys::write(fd_, text.data(), text.size());
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return system_text(path_.empty() ? "standard output" : path_);
    }
    text.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<std::size_t>(put);
  }
  // The device gets the bytes while the next ones are computed, not all at the commit's fsync.
  if (!path_.empty() && written_ - flushed_ >= writeback_step) {
    base::sys::start_writeback(fd_, static_cast<off_t>(flushed_),
                               static_cast<off_t>(written_ - flushed_));
    flushed_ = written_;
  }
  return {};
}

std::string output_file::commit() {
  if (path_.empty()) return {};
  const int fd = fd_;
  fd_ = -1;
  if (base::sys::fsync(fd) != 0 || base::sys::close(fd) != 0 ||
      base::sys::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const std::string why = system_text(path_);
    discard();
    return why;
  }
  temporary_.clear();
  unwatch();
  return {};
}

void output_file::discard() {
  if (fd_ > 2) base::sys::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) base::sys::unlink(temporary_.c_str());
  temporary_.clear();
  unwatch();
}

void append_field(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void append_number(std::string& line, double v, bool single) {
  char buf[shortest_room];
  line.append(buf, single ? write_shortest(buf, static_cast<float>(v)) : write_shortest(buf, v));
}

}  // namespace spectra::batch
