// File slots: numbered streams with one character of look-ahead, an end-of-file mark and the
// cut-back of a written file at its close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/text_rule.h"

namespace spectra::io {

inline constexpr int slot_stderr = 0;
inline constexpr int slot_stdin = 5;
inline constexpr int slot_stdout = 6;
inline constexpr int slot_data = 11;
inline constexpr int max_slot = 99;

// What `file_slot::get` returns when no character is left.
inline constexpr int end_of_input = -1;

class file_slot {
 public:
  // Returns the next character (0 to 255) by the text rule, a CR LF pair as '\n', or
  // end_of_input, which also sets the end-of-file mark.
  int get() {
    // The common case, a plain byte, stays inline.
    if (pushed_ == none && pos_ < len_) [[likely]] {
      auto b = static_cast<unsigned char>(buf_[pos_]);
      if (text_rule::plain(b)) [[likely]] {
        ++pos_;
        return b;
      }
    }
    return get_slow();
  }

  // Returns what `get` returns, but a failed system read stops the run with `context` and the
  // system's text, so that a read error is never taken for the end of the input.
  int get_or_stop(const char* context) {
    const int c = get();
    if (c == end_of_input && read_errno_ != 0) [[unlikely]]
      stop_on_read_error(context);
    return c;
  }

  // Pushes `c` back so that the next `get` returns it again; end_of_input is not pushed.
  void unget(int c) {
    if (c != end_of_input) pushed_ = c;
  }

  // Raw access for scanners that keep their position in registers: the bytes from `ahead()` to
  // `ahead_end()` are unread (none while a character is pushed back); `skip_to` consumes up to p.
  const char* ahead() const { return pushed_ == none ? buf_ + pos_ : nullptr; }
  const char* ahead_end() const { return pushed_ == none ? buf_ + len_ : nullptr; }
  void skip_to(const char* p) { pos_ = static_cast<std::size_t>(p - buf_); }

  // Brings bytes into those from `ahead()` to `ahead_end()` until they are `window` or more, the
  // input ends, a read gives fewer than asked (what a pipe holds for now) or a control-Z comes; a
  // failed read is then met where it would have been. A memory slot shows `window` more bytes.
  // Returns false, changing nothing that is read, for a pushed-back character or a buffer that
  // cannot be had: the reads as usual then bring the bytes.
  bool read_ahead(std::size_t window);

  bool at_end() const { return eof_mark_; }

  // Returns the line (from 1) of the last character read from a memory slot.
  long memory_line() const;

  bool is_open() const { return open_; }
  // Gives a closed slot the name that its next open will use, for the diagnostics of that open.
  void set_name(std::string name);
  int id() const { return id_; }
  // Returns the name shown in diagnostics, or nullptr for an unnamed slot.
  const char* name() const { return named_ ? name_.c_str() : nullptr; }

  // Hands `text` to the slot's buffered stream; a failed write of a data file ends the run.
  void write(std::string_view text);

  // Connects the slot to a descriptor that is read (the console or a data file).
  void attach_input(int fd, std::string name, bool named);
  // Connects the slot to a console stream that is never closed by the program.
  void attach_console(int fd);
  // Connects the slot to bytes held in memory, read as a file would be: `piece` bytes at a time
  // (0: all at once), so that readers meet the ends of their buffer where a test chooses.
  void attach_memory(std::string_view bytes, std::string name, std::size_t piece = 0);
  // Connects the slot to `bytes` as attach_memory does, reading them where they are, without the
  // copy: they must stay in place, unchanged, until the slot is attached again.
  void attach_memory_view(std::string_view bytes, std::string name, std::size_t piece = 0);
  // Connects the slot to a descriptor that is written; `writable` is false when the file could
  // be opened for reading only, so that the first write must reopen it.
  void attach_output(int fd, std::string name, bool writable);

  // Writes out what the buffer holds, cuts a written regular file back to the bytes written and
  // releases the descriptor. Failures end the run through the fatal diagnostic.
  void close();

  // Releases the slot without writing anything more (used once the slot has failed). Frees
  // nothing, so that the closing may run in a signal handler; the next attach frees.
  void abandon();

  // Disconnects a console slot without closing its descriptor; standard output first writes out
  // what it holds, ignoring failures, as the C library's exit does.
  void disconnect();

  explicit file_slot(int id) : id_(id) {}

 private:
  static constexpr int none = -2;

  int byte() {
    if (pos_ < len_) {
      unsigned char b = static_cast<unsigned char>(buf_[pos_++]);
      if (b == text_rule::control_z) {
        ended_ = true;
        pos_ = len_;
        return end_of_input;
      }
      return b;
    }
    return refill();
  }
  // Steps back over the byte that `byte` returned last, unless that was the end.
  void unbyte() {
    if (!ended_) --pos_;
  }
  int get_slow();
  int refill();
  [[noreturn]] void stop_on_read_error(const char* context) const;
  void flush_out();
  void write_all(std::string_view text);
  void write_console();

  int id_;
  bool open_ = false;
  bool named_ = false;
  std::string name_;
  int fd_ = -1;
  bool own_fd_ = false;

  struct free_bytes {
    void operator()(char* p) const { std::free(p); }
  };

  // Input side: buf_ points into in_ (a file's reads), held_ (a memory slot's bytes), or into
  // window_ after read_ahead.
  std::vector<char> in_;
  std::string_view held_;
  // Taken from malloc, not new: running out of memory for it only leaves the reads as usual.
  std::unique_ptr<char, free_bytes> window_;
  std::size_t window_size_ = 0;
  const char* buf_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;  // the bytes have run out (or a control-Z came): nothing more is read
  bool memory_ = false;
  std::size_t piece_ = 0;  // bytes a refill of a memory slot makes readable
  int pushed_ = none;
  bool eof_mark_ = false;  // a character read found the end: what readers see, set after ended_
  int read_errno_ = 0;     // errno of a failed read; the bytes have ended with it

  // Output side; standard output keeps its own buffer, written out at each line end on a
  // terminal and otherwise when full or at the closing, so that the closing needs no stdio.
  bool line_buffered_ = false;
  bool output_ = false;
  bool writable_ = false;
  std::string out_;
  std::size_t written_ = 0;
};

// Returns file slot `id` (0 to 99).
file_slot& slot(int id);

// Returns whether the slots have been made: a signal that comes while they are being made
// finds nothing open, and must not make them.
bool slots_exist();

}  // namespace spectra::io
