// The output file written whole or not at all.
#include "base/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/parallel.h"
#include "base/sys.h"

namespace spectra::base {

namespace {

// The temporary file's name for the signal handlers, which may only read it: set before the file
// exists, cleared once it is renamed or removed.
char pending[4096];
std::atomic<bool> pending_set{false};

extern "C" void remove_pending_and_end(int sig) {
  if (pending_set.load()) sys::unlink(pending);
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

// Returns a descriptor that holds the file at `path` if renaming onto it would free a large file,
// or -1.
int hold_replaced(const std::string& path) {
  const int fd = sys::open(path.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (sys::fstat(fd, st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      st.st_size >= large_output) {
    return fd;
  }
  sys::close(fd);
  return -1;
}

}  // namespace

// Makes the file's data durable on a thread of its own while the writing goes on; keeps the first
// failure for the commit, as a later fsync of the same descriptor would not report it again.
class output_file::syncer {
 public:
  explicit syncer(int fd) : fd_(fd) {}
  syncer(const syncer&) = delete;
  syncer& operator=(const syncer&) = delete;
  ~syncer() { finish(); }

  // Starts the thread; returns false when it cannot.
  bool start() {
    thread_ = start_thread([this] { serve(); });
    return thread_.has_value();
  }

  // Asks for the data written so far to be made durable.
  void ask() {
    {
      const std::lock_guard lock(m_);
      ++asked_;
    }
    changed_.notify_one();
  }

  // Asks the thread to start no more syncs.
  void stop() {
    {
      const std::lock_guard lock(m_);
      stop_ = true;
    }
    changed_.notify_one();
  }

  // Waits for the thread to end; returns the errno of the first failure, or 0.
  int finish() {
    stop();
    if (thread_ && thread_->joinable()) thread_->join();
    return error_;
  }

 private:
  void serve() {
    std::unique_lock lock(m_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || asked_ != done_; });
      if (stop_) return;
      const long asked = asked_;
      lock.unlock();
      const int err = sys::fdatasync(fd_) == 0 ? 0 : errno;
      lock.lock();
      if (error_ == 0) error_ = err;
      done_ = asked;
    }
  }

  int fd_;
  std::mutex m_;
  std::condition_variable changed_;
  long asked_ = 0;
  long done_ = 0;
  bool stop_ = false;
  int error_ = 0;
  std::optional<std::thread> thread_;
};

output_file::output_file() = default;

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
  // Interrupt and termination held until the handlers know the file: one that came in between
  // would leave it behind.
  sigset_t ends, before;
  sigemptyset(&ends);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, sig);
  pthread_sigmask(SIG_BLOCK, &ends, &before);
  fd_ = sys::create_unique(temporary_);
  const int err = errno;
  if (fd_ >= 0) watch(temporary_);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    temporary_.clear();
    errno = err;
    return system_text(path);
  }
  return {};
}

std::string output_file::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = sys::write(fd_, text.data(), text.size());
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return system_text(path_.empty() ? "standard output" : path_);
    }
    text.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<std::size_t>(put);
  }
  // The device gets the bytes while the next ones are computed, not all at the commit's fsync.
  if (!path_.empty() && written_ - flushed_ >= writeback_step) {
    sys::start_writeback(fd_, static_cast<off_t>(flushed_),
                         static_cast<off_t>(written_ - flushed_));
    flushed_ = written_;
  }
  if (!path_.empty() && !no_syncer_ && written_ - synced_ >= durable_step) {
    if (!syncer_) {
      syncer_ = std::make_unique<syncer>(fd_);
      if (!syncer_->start()) {
        syncer_.reset();
        no_syncer_ = true;
        return {};
      }
    }
    syncer_->ask();
    synced_ = written_;
  }
  return {};
}

std::string output_file::commit() {
  if (path_.empty()) return {};
  const int fd = fd_;
  fd_ = -1;
  // The last fsync goes on while a background sync may still be at the file; both must succeed.
  if (syncer_) syncer_->stop();
  int err = sys::fsync(fd) == 0 ? 0 : errno;
  if (syncer_) {
    const int background = syncer_->finish();
    syncer_.reset();
    if (err == 0) err = background;
  }
  if (sys::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    errno = err;
    const std::string why = system_text(path_);
    discard();
    return why;
  }
  // Held over the rename, so that its blocks are not freed inside it.
  const int replaced = hold_replaced(path_);
  if (sys::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const std::string why = system_text(path_);
    if (replaced >= 0) sys::close(replaced);
    discard();
    return why;
  }
  temporary_.clear();
  unwatch();
  if (replaced >= 0) sys::close_after_exit(replaced);
  return {};
}

void output_file::discard() {
  if (syncer_) {
    syncer_->finish();
    syncer_.reset();
  }
  if (fd_ > 2) sys::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) sys::unlink(temporary_.c_str());
  temporary_.clear();
  unwatch();
}

}  // namespace spectra::base
