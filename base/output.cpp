// The output file written whole or not at all.
#include "base/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "base/sys.h"
#ifdef SPECTRA_FAULTS
#include "base/sys_faults.h"
#endif

namespace spectra::base {

namespace {

// The temporary files' names for the signal handlers and the end on running out of memory, which
// may only read them: a slot's name is set before the file has it and cleared once it is renamed
// or removed. Several outputs committed together each hold a slot.
constexpr int pending_slots = 8;
char pending[pending_slots][4096];
std::atomic<bool> pending_set[pending_slots];
std::atomic<bool> slot_taken[pending_slots];

void remove_pending() {
  for (int i = 0; i < pending_slots; ++i) {
    if (pending_set[i].load()) sys::unlink(pending[i]);
  }
}

extern "C" void remove_pending_and_end(int sig) {
  remove_pending();
  // Ended by the signal, as without this handler.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Makes the handlers remove `temporary`; returns its slot, or -1 when none is free.
int watch(const std::string& temporary) {
  if (temporary.size() >= sizeof pending[0]) return -1;
  int slot = 0;
  while (slot < pending_slots && slot_taken[slot].exchange(true)) ++slot;
  if (slot == pending_slots) return -1;
  std::memcpy(pending[slot], temporary.c_str(), temporary.size() + 1);
  pending_set[slot].store(true);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    if (before.sa_handler != SIG_IGN) std::signal(sig, remove_pending_and_end);
  }
  return slot;
}

void unwatch(int& slot) {
  if (slot < 0) return;
  pending_set[slot].store(false);
  slot_taken[slot].store(false);
  slot = -1;
}

// Runs `f` with interrupt, termination and hang-up held: one that came in between a name's making
// and the handlers' learning of it would leave the name behind.
template <class F>
auto holding_ends(F f) {
  sigset_t ends, before;
  sigemptyset(&ends);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, sig);
  pthread_sigmask(SIG_BLOCK, &ends, &before);
  const auto r = f();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return r;
}

// Follows the symbolic links at the end of `path`; returns the file they lead to (perhaps not
// existing), or an empty text with errno set.
std::string followed(const std::string& path) {
  std::string at = path, text;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (sys::lstat(at.c_str(), st) != 0) {
      if (errno == ENOENT) return at;
      return {};
    }
    if (!S_ISLNK(st.st_mode)) return at;
    if (links == 40) {
      errno = ELOOP;
      return {};
    }
    if (sys::readlink(at.c_str(), text) != 0) return {};
    const auto slash = at.rfind('/');
    at =
        text.starts_with('/') || slash == std::string::npos ? text : at.substr(0, slash + 1) + text;
  }
}

// Returns the folder of `path`, ending in '/', or "./".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Returns a name for the file at `path` while it is being put in place: hidden, beside it.
std::string temporary_name(const std::string& path, bool pattern) {
  const auto slash = path.rfind('/');
  std::string name =
      folder_of(path) + "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  if (pattern) return name + "XXXXXX";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> made{0};
    const unsigned n = made++ * 2654435761U ^ static_cast<unsigned>(::getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(n >> i * 5);
  }
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (const unsigned char b : bytes) name += letters[b % 62];
  return name;
}

constexpr std::size_t writeback_step = std::size_t{8} << 20;

// The steps, shrunk for the tests in a build that injects faults.
std::size_t step(std::size_t bytes) {
#ifdef SPECTRA_FAULTS
  if (sys::steps_shrunk()) return bytes >> 8;
#endif
  return bytes;
}

// Says whether a stop of the background sync waits for the syncs asked before it: only in the
// tests' builds with small steps, so that every run they count makes the calls they fail.
bool every_sync_served() {
#ifdef SPECTRA_FAULTS
  return sys::steps_shrunk();
#else
  return false;
#endif
}

// Returns a descriptor that holds the file at `path` if renaming onto it would free a large file,
// or -1.
int hold_replaced(const std::string& path) {
  const int fd = sys::open(path.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (sys::fstat(fd, st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      st.st_size >= static_cast<off_t>(step(static_cast<std::size_t>(large_output)))) {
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
      if (stop_ && (asked_ == done_ || !every_sync_served())) return;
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

std::string output_file::failed(int err) {
  errno = err;
  const std::string why = path_ + ": " + std::strerror(err);
  discard();
  return why;
}

std::string output_file::open(const std::string& path) {
  discard();
  path_ = path;
  written_ = flushed_ = synced_ = 0;
  if (path.empty() || path == "-") {
    kind_ = kind::standard_output;
    fd_ = 1;
    return {};
  }
  // A name ending in a slash can only be a folder's.
  if (path.back() == '/') return path + ": is a directory";
  target_ = followed(path);
  if (target_.empty()) return failed(errno);
  struct stat st {};
  if (sys::stat(target_.c_str(), st) == 0) {
    if (S_ISDIR(st.st_mode)) return path + ": is a directory";
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Nothing to replace: the bytes go where the device or the pipe takes them.
      fd_ = sys::open(target_.c_str(), O_WRONLY | O_NOCTTY);
      if (fd_ < 0) return failed(errno);
      kind_ = kind::straight;
      return {};
    }
    if (!S_ISREG(st.st_mode))
      return path + ": neither a regular file nor a character device nor a FIFO";
  } else if (errno != ENOENT) {
    return failed(errno);
  }
  fd_ = sys::create_unnamed(folder_of(target_).c_str());
  if (fd_ >= 0) {
    kind_ = kind::unnamed;
    return {};
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed(errno);
  // No file without a name here: a temporary name that the handlers remove.
  temporary_ = temporary_name(target_, true);
  const int err = holding_ends([&] {
    fd_ = sys::create_unique(temporary_);
    const int e = errno;
    if (fd_ >= 0) slot_ = watch(temporary_);
    return e;
  });
  if (fd_ < 0) {
    temporary_.clear();
    return failed(err);
  }
  kind_ = kind::named;
  return {};
}

std::string output_file::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = sys::write(fd_, text.data(), text.size());
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return (kind_ == kind::standard_output ? std::string("standard output") : path_) + ": " +
             std::strerror(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(put));
    written_ += static_cast<std::size_t>(put);
  }
  if (kind_ != kind::unnamed && kind_ != kind::named) return {};
  // The device gets the bytes while the next ones are computed, not all at the commit's fsync.
  if (written_ - flushed_ >= step(writeback_step)) {
    sys::start_writeback(fd_, static_cast<off_t>(flushed_),
                         static_cast<off_t>(written_ - flushed_));
    flushed_ = written_;
  }
  if (!no_syncer_ && written_ - synced_ >= step(durable_step)) {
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
  switch (kind_) {
    case kind::none:
      return {};
    case kind::standard_output:
      kind_ = kind::none;
      return {};
    case kind::straight: {
      const int fd = fd_;
      fd_ = -1;
      kind_ = kind::none;
      if (sys::close(fd) != 0) return path_ + ": " + std::strerror(errno);
      return {};
    }
    case kind::unnamed:
    case kind::named:
      break;
  }
  if (std::string error = make_durable(); !error.empty()) return error;
  return kind_ == kind::unnamed ? commit_unnamed() : commit_named();
}

std::string output_file::make_durable() {
  // The last fsync goes on while a background sync may still be at the file; both must succeed,
  // before the file has its name.
  if (syncer_) syncer_->stop();
  int err = sys::fsync(fd_) == 0 ? 0 : errno;
  if (syncer_) {
    const int background = syncer_->finish();
    syncer_.reset();
    if (err == 0) err = background;
  }
  return err != 0 ? failed(err) : std::string();
}

std::string output_file::commit_unnamed() {
  // A new file takes its name at once: no moment where a name exists but the file is not whole.
  const int fd = fd_;
  if (sys::link_unnamed(fd, target_.c_str()) == 0) {
    fd_ = -1;
    kind_ = kind::none;
    if (sys::close(fd) != 0) {
      // Its data may not all be there: the name goes again, as no one was waiting for it.
      const int err = errno;
      sys::unlink(target_.c_str());
      return path_ + ": " + std::strerror(err);
    }
    return {};
  }
  if (errno != EEXIST) return failed(errno);
  // A file to replace: no call links over a name, so the file gets a temporary one, which the
  // handlers know, and is renamed over the old one. Only SIGKILL between the two calls leaves
  // that name behind.
  if (std::string error = name_temporarily(); !error.empty()) return error;
  return commit_named();
}

std::string output_file::name_temporarily() {
  const int fd = fd_;
  for (int tries = 0;; ++tries) {
    temporary_ = temporary_name(target_, false);
    const int err = holding_ends([&] {
      const int e = sys::link_unnamed(fd, temporary_.c_str()) == 0 ? 0 : errno;
      if (e == 0) slot_ = watch(temporary_);
      return e;
    });
    if (err == 0) break;
    temporary_.clear();
    if (err != EEXIST || tries == 100) return failed(err);
  }
  kind_ = kind::named;
  fd_ = -1;
  if (sys::close(fd) != 0) return failed(errno);
  return {};
}

std::string output_file::commit_named() {
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (sys::close(fd) != 0) return failed(errno);
  }
  // Held over the rename, so that its blocks are not freed inside it.
  const int replaced = hold_replaced(target_);
  if (sys::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    if (replaced >= 0) sys::close(replaced);
    return failed(err);
  }
  temporary_.clear();
  unwatch(slot_);
  kind_ = kind::none;
  if (replaced >= 0) sys::close_after_exit(replaced);
  return {};
}

void output_file::discard() {
  if (syncer_) {
    syncer_->finish();
    syncer_.reset();
  }
  if (fd_ >= 0 && kind_ != kind::standard_output) sys::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) sys::unlink(temporary_.c_str());
  temporary_.clear();
  unwatch(slot_);
  kind_ = kind::none;
}

std::string commit_together(std::initializer_list<output_file*> files) {
  using kind = output_file::kind;
  std::vector<output_file*> named;
  const auto fail = [&](std::string error) {
    for (output_file* f : files) f->discard();
    return error;
  };
  for (output_file* f : files) {
    if (f->kind_ != kind::unnamed && f->kind_ != kind::named) continue;
    if (std::string error = f->make_durable(); !error.empty()) return fail(error);
    if (f->kind_ == kind::unnamed) {
      if (std::string error = f->name_temporarily(); !error.empty()) return fail(error);
    } else if (f->fd_ >= 0) {
      const int fd = f->fd_;
      f->fd_ = -1;
      if (sys::close(fd) != 0) return fail(f->failed(errno));
    }
    named.push_back(f);
  }
  // Each file swapped with the one it replaces, which keeps the temporary name; or renamed to a
  // name that was free, or over the old file where no swap is possible.
  enum class how { swapped, renamed, for_good };
  std::vector<how> done;
  const std::string published = holding_ends([&]() -> std::string {
    for (output_file* f : named) {
      const char *temporary = f->temporary_.c_str(), *target = f->target_.c_str();
      if (sys::exchange(temporary, target) == 0) {
        done.push_back(how::swapped);
        continue;
      }
      const int swap_error = errno;
      if ((swap_error == ENOENT || swap_error == EINVAL) && sys::rename(temporary, target) == 0) {
        done.push_back(swap_error == ENOENT ? how::renamed : how::for_good);
        continue;
      }
      const std::string why =
          f->path_ + ": " +
          std::strerror(swap_error == ENOENT || swap_error == EINVAL ? errno : swap_error);
      // Those before it back as they were: the new files to their temporary names again.
      for (std::size_t i = done.size(); i-- > 0;) {
        output_file* g = named[i];
        if (done[i] == how::swapped) {
          sys::exchange(g->temporary_.c_str(), g->target_.c_str());
        } else if (done[i] == how::renamed) {
          sys::rename(g->target_.c_str(), g->temporary_.c_str());
        }
      }
      return why;
    }
    return {};
  });
  if (!published.empty()) return fail(published);
  for (std::size_t i = 0; i < named.size(); ++i) {
    output_file* f = named[i];
    if (done[i] == how::swapped) {
      // The old file under the temporary name: held while its name goes if it is large, and a
      // second try, as the new files are in place and the old one must not stay behind.
      const int replaced = hold_replaced(f->temporary_);
      if (sys::unlink(f->temporary_.c_str()) != 0) sys::unlink(f->temporary_.c_str());
      if (replaced >= 0) sys::close_after_exit(replaced);
    }
    f->temporary_.clear();
    unwatch(f->slot_);
    f->kind_ = kind::none;
  }
  for (output_file* f : files) {
    if (std::string error = f->commit(); !error.empty()) return fail(error);
  }
  return {};
}

namespace {

char program_name[64];

void out_of_memory() {
  // Only calls that are safe anywhere: the failing thread may hold any lock but the allocator's.
  remove_pending();
  char text[96];
  std::size_t n = 0;
  for (const char* part : {static_cast<const char*>(program_name), ": out of memory\n"}) {
    for (; *part != '\0' && n < sizeof text; ++part) text[n++] = *part;
  }
  [[maybe_unused]] const ssize_t said = ::write(2, text, n);
  ::_exit(1);
}

}  // namespace

void end_when_out_of_memory(const char* program) {
  std::strncpy(program_name, program, sizeof program_name - 1);
  std::set_new_handler(out_of_memory);
}

}  // namespace spectra::base
