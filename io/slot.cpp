// File slots: buffered descriptors behind the numbered streams.
#include "io/slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/sys.h"
#include "io/fatal.h"
#include "io/run_time.h"

namespace spectra::io {

namespace {

constexpr std::size_t in_capacity = std::size_t{1} << 16;
constexpr std::size_t out_capacity = std::size_t{1} << 16;

}  // namespace

namespace {
volatile std::sig_atomic_t slots_made = 0;
}  // namespace

file_slot& slot(int id) {
  static std::array<file_slot, max_slot + 1> slots = [] {
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
      return std::array<file_slot, max_slot + 1>{file_slot(static_cast<int>(i))...};
    }
    (std::make_index_sequence<max_slot + 1>{});
  }();
  slots_made = 1;
  return slots[static_cast<std::size_t>(id)];
}

bool slots_exist() { return slots_made != 0; }

int file_slot::get_slow() {
  if (pushed_ != none) {
    int c = pushed_;
    pushed_ = none;
    return c;
  }
  int c = byte();
  if (c == text_rule::carriage_return) {
    if (byte() == text_rule::line_feed) return text_rule::line_feed;
    unbyte();
    return c;
  }
  if (c == end_of_input) eof_mark_ = true;
  return c;
}

long file_slot::memory_line() const {
  const char* const first = memory_ ? held_.data() : in_.data();
  const char* at = buf_ == nullptr ? first : buf_ + pos_;
  if (pushed_ != none && at > first) --at;  // a character pushed back is not read yet
  // The line of the last character read: a reader fails on the character that it cannot take,
  // which may be the line feed that ends the line at fault.
  if (at > first) --at;
  return 1 + static_cast<long>(std::count(first, at, '\n'));
}

void file_slot::stop_on_read_error(const char* context) const {
  fatal_system(context, read_errno_);
}

int file_slot::refill() {
  if (memory_ && !ended_) {
    // The next piece of the bytes, as the next read of a file would give it.
    const std::size_t done = static_cast<std::size_t>(buf_ + len_ - held_.data());
    if (done < held_.size()) {
      buf_ += len_;
      len_ = std::min(piece_, held_.size() - done);
      pos_ = 0;
      return byte();
    }
  }
  if (ended_ || memory_ || fd_ < 0) {
    ended_ = true;
    pos_ = len_;
    return end_of_input;
  }
  const ssize_t got = base::sys::read(fd_, in_.data(), in_.size());
  buf_ = in_.data();
  if (got > 0) {
    len_ = static_cast<std::size_t>(got);
    pos_ = 0;
    return byte();
  }
  if (got < 0) read_errno_ = errno;
  ended_ = true;
  pos_ = len_ = 0;
  return end_of_input;
}

bool file_slot::read_ahead(std::size_t window) {
  if (!open_ || output_ || pushed_ != none || buf_ == nullptr) return false;
  const std::string_view unread(buf_ + pos_, len_ - pos_);
  // Nothing is read past a control-Z, nor after the end.
  if (ended_ || unread.size() >= window ||
      unread.find(static_cast<char>(text_rule::control_z)) != std::string_view::npos)
    return true;
  if (memory_) {
    const std::size_t rest = held_.size() - static_cast<std::size_t>(buf_ - held_.data());
    len_ = std::max(len_, std::min(rest, pos_ + window));
    return true;
  }
  if (fd_ < 0) return false;
  {
    // Held while the allocator runs; never across a read, which an interrupt must still end.
    const end_hold hold;
    if (window_size_ < window) {
      std::unique_ptr<char, free_bytes> bigger(static_cast<char*>(std::malloc(window)));
      if (!bigger) return false;
      std::copy(unread.begin(), unread.end(), bigger.get());
      window_ = std::move(bigger);
      window_size_ = window;
    } else {
      std::memmove(window_.get(), unread.data(), unread.size());
    }
  }
  std::size_t filled = unread.size();
  while (filled < window) {
    const std::size_t asked = window - filled;
    const ssize_t got = base::sys::read(fd_, window_.get() + filled, asked);
    if (got <= 0) {
      if (got < 0) read_errno_ = errno;
      ended_ = true;
      break;
    }
    const std::string_view more(window_.get() + filled, static_cast<std::size_t>(got));
    filled += static_cast<std::size_t>(got);
    // A short read is what the source holds now: waiting for more might wait where the usual
    // reads would already have stopped.
    if (static_cast<std::size_t>(got) < asked ||
        more.find(static_cast<char>(text_rule::control_z)) != std::string_view::npos)
      break;
  }
  buf_ = window_.get();
  pos_ = 0;
  len_ = filled;
  return true;
}

void file_slot::set_name(std::string name) {
  const end_hold hold;
  name_ = std::move(name);
  named_ = true;
}

void file_slot::attach_input(int fd, std::string name, bool named) {
  const end_hold hold;
  *this = file_slot(id_);
  open_ = true;
  fd_ = fd;
  own_fd_ = fd > 2;
  name_ = std::move(name);
  named_ = named;
  in_.assign(in_capacity, '\0');
  buf_ = in_.data();
}

void file_slot::attach_console(int fd) {
  const end_hold hold;
  *this = file_slot(id_);
  open_ = true;
  fd_ = fd;
  if (id_ == slot_stdout) {
    line_buffered_ = ::isatty(fd) == 1;
    out_.reserve(out_capacity);
  }
}

void file_slot::attach_memory(std::string_view bytes, std::string name, std::size_t piece) {
  const end_hold hold;
  std::vector<char> copy(bytes.begin(), bytes.end());
  attach_memory_view({copy.data(), copy.size()}, std::move(name), piece);
  in_ = std::move(copy);  // the same bytes, now the slot's own
}

void file_slot::attach_memory_view(std::string_view bytes, std::string name, std::size_t piece) {
  const end_hold hold;
  *this = file_slot(id_);
  open_ = true;
  name_ = std::move(name);
  named_ = true;
  memory_ = true;
  held_ = bytes;
  piece_ = piece == 0 ? held_.size() : piece;
  buf_ = held_.data();
  len_ = std::min(piece_, held_.size());
}

void file_slot::attach_output(int fd, std::string name, bool writable) {
  const end_hold hold;
  *this = file_slot(id_);
  open_ = true;
  fd_ = fd;
  own_fd_ = true;
  name_ = std::move(name);
  named_ = true;
  output_ = true;
  writable_ = writable;
  out_.reserve(out_capacity);
}

void file_slot::write(std::string_view text) {
  if (id_ == slot_stderr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  const end_hold hold;
  if (id_ == slot_stdout) {
    // Buffered as the C library buffers it: by lines on a terminal, else until full or the end.
    if (out_.size() + text.size() > out_capacity) write_console();
    if (text.size() > out_capacity) {
      out_ = text;
      write_console();
      return;
    }
    out_.append(text);
    if (line_buffered_ && text.find('\n') != std::string_view::npos) write_console();
    return;
  }
  if (!writable_) {
    // Opened for reading only: the first write needs the file for update.
    int fd = base::sys::open(name_.c_str(), O_RDWR);
    if (fd < 0) fatal_error("write start", err_cant_write);
    base::sys::close(fd_);
    fd_ = fd;
    writable_ = true;
  }
  if (out_.size() + text.size() <= out_capacity) {
    out_.append(text);
    return;
  }
  // A long text goes straight to the file rather than through a buffer grown to hold it.
  flush_out();
  if (text.size() < out_capacity) {
    out_.append(text);
  } else {
    write_all(text);
  }
}

void file_slot::flush_out() {
  write_all(out_);
  out_.clear();
}

void file_slot::write_all(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = base::sys::write(fd_, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      int err = wrote < 0 ? errno : ENOSPC;
      // Drop what could not be written, so that the closing on the way out does not retry it.
      out_.clear();
      fatal_system("write", err);
    }
    done += static_cast<std::size_t>(wrote);
    written_ += static_cast<std::size_t>(wrote);
  }
}

void file_slot::write_console() {
  // Failures on standard output are not reported.
  for (std::size_t done = 0; done < out_.size();) {
    const ssize_t wrote = ::write(fd_, out_.data() + done, out_.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  out_.clear();
}

void file_slot::disconnect() {
  const end_hold hold;
  if (open_ && id_ == slot_stdout) write_console();
  fd_ = -1;
  open_ = false;
}

void file_slot::close() {
  const end_hold hold;
  if (!open_) return;
  // A file opened for reading only was never written: nothing to write out or cut back.
  if (output_ && writable_ && fd_ >= 0) {
    flush_out();
    // A size that cannot be learnt might hide an old tail: that is a failed cut-back too.
    struct stat st {};
    if (base::sys::fstat(fd_, st) != 0 ||
        (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > written_ &&
         base::sys::ftruncate(fd_, static_cast<off_t>(written_)) != 0)) {
      abandon();
      fatal_error("endfile", err_truncation);
    }
    int fd = std::exchange(fd_, -1);
    open_ = false;
    if (base::sys::close(fd) != 0) fatal_system("close", errno);
    return;
  }
  abandon();
}

void file_slot::abandon() {
  const end_hold hold;
  if (own_fd_ && fd_ >= 0) base::sys::close(fd_);
  fd_ = -1;
  open_ = false;
  out_.clear();
  buf_ = nullptr;
  pos_ = len_ = 0;
}

}  // namespace spectra::io
