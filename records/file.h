// Reading a whole file into memory through the system-call seam.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/record.h"

namespace spectra::records {

// The most bytes a record file may hold: 256 MiB, some 20 million samples of text. A larger file,
// or an endless one such as /dev/zero, is refused once its read passes it, so that memory stays
// bounded whatever the input.
inline constexpr std::size_t max_record_bytes = std::size_t{256} << 20;

// The bytes of one file, or the error that stopped their read.
struct file_bytes {
  std::string bytes;
  std::optional<read_error> error;
};

// Reads the whole file at `path`; a directory, a missing or unreadable file give the system's
// text, an empty file gives "empty file", one past max_record_bytes says so.
file_bytes read_bytes(const std::string& path);

// Reads the first `limit` bytes of the file at `path` (all of a shorter one), with the errors of
// read_bytes.
file_bytes read_head(const std::string& path, std::size_t limit);

// Bytes that grow without being cleared; a large store is mapped on huge pages where the system
// allows it, as one fault then brings in 2 MiB where small pages fault every 4 KiB.
class grown_bytes {
 public:
  grown_bytes() = default;
  grown_bytes(grown_bytes&& other) noexcept { swap(other); }
  grown_bytes& operator=(grown_bytes&& other) noexcept {
    grown_bytes gone(std::move(other));
    swap(gone);
    return *this;
  }
  grown_bytes(const grown_bytes&) = delete;
  grown_bytes& operator=(const grown_bytes&) = delete;
  ~grown_bytes();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Makes the size `n`, keeping the bytes before it; new ones are left as they are. Throws
  // std::bad_alloc.
  void resize(std::size_t n);

 private:
  void swap(grown_bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // from base::detail::map_large, not malloc
};

// Memory for the bytes of one file after another: once it has held the largest, a read neither
// allocates nor clears, and touches no page it has not touched before.
class file_buffer {
 public:
  // Reads the whole file at `path` as read_bytes does, up to `limit` bytes; returns the error, or
  // none and the bytes in text().
  std::optional<read_error> read(const std::string& path, std::size_t limit = max_record_bytes);

  // Returns the bytes of the last read that succeeded.
  std::string_view text() const { return {bytes_.data(), used_}; }

 private:
  grown_bytes bytes_;  // as long as the longest file needed
  std::size_t used_ = 0;
};

// A file read from start to end in pieces, through a buffer that is reused: for a large input read
// once, which then need not be held whole (each page of a fresh buffer as large as the file costs
// a fault, which on some machines is most of the read). Errors are those of read_bytes.
class file_pieces {
 public:
  file_pieces() = default;
  file_pieces(const file_pieces&) = delete;
  file_pieces& operator=(const file_pieces&) = delete;
  ~file_pieces();

  // Opens the file at `path`, to be read up to `limit` bytes; returns the error, or none.
  std::optional<read_error> open(const std::string& path, std::size_t limit = max_record_bytes);

  // Keeps the last `keep` bytes of text() at its start and reads more after them: at least
  // `piece` bytes where the file has them, until its end; returns the error, or none. At the end
  // the file is closed (its failure an error too), and a file that gave no byte is "empty file".
  std::optional<read_error> more(std::size_t keep, std::size_t piece = std::size_t{1} << 20);

  // Returns the bytes kept and read.
  std::string_view text() const { return {bytes_.data(), used_}; }

  // Tells whether the file's end was reached: text() holds its last bytes.
  bool at_end() const { return fd_ < 0; }

 private:
  std::string path_;
  std::size_t limit_ = 0;
  int fd_ = -1;
  std::string bytes_;
  std::size_t used_ = 0;   // bytes in bytes_
  std::size_t total_ = 0;  // bytes read from the file so far
};

}  // namespace spectra::records
