// Reading a whole file into memory through the system-call seam.
#include "records/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "base/huge_pages.h"
#include "base/sys.h"

namespace spectra::records {

namespace {

constexpr std::size_t chunk = 1 << 16;

// Returned by read_all for a file larger than its limit.
constexpr int too_large = -1;

std::string system_text(int err) { return std::generic_category().message(err); }

std::string too_large_text(std::size_t limit) {
  return "larger than " +
         (limit % (std::size_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                              : std::to_string(limit) + " bytes") +
         ", the most a record file may hold";
}

// Reads `fd` to its end into `out` (a std::string or grown_bytes) from its start, growing it but
// never shrinking it; sets `used` to the bytes read; returns 0, too_large past `limit` bytes, or
// the errno of the failing call (ENOMEM when the bytes do not fit in memory, so that the caller
// still closes `fd`).
template <class Bytes>
int read_all(int fd, Bytes& out, std::size_t& used, std::size_t limit) try {
  used = 0;
  struct stat st {};
  if (base::sys::fstat(fd, st) != 0) return errno;
  // A directory opens for reading on Linux; its read would fail with EISDIR anyway.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) return too_large;
  // The size is a hint only: pipes and /proc files say 0, and a file may grow meanwhile. The
  // buffer takes it and one byte more at once, so that the end is seen without growing, copying
  // or clearing more than the file.
  if (st.st_size > 0 && out.size() <= static_cast<std::size_t>(st.st_size))
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    // An endless source (/dev/zero, a pipe that never ends) stops at the cap.
    if (used > limit) return too_large;
    if (out.size() == used) out.resize(used + chunk);
    const ssize_t n = base::sys::read(fd, out.data() + used, std::min(chunk, out.size() - used));
    if (n < 0) return errno;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  return 0;
} catch (const std::bad_alloc&) {
  out = Bytes();
  used = 0;
  return ENOMEM;
}

// Reads the file at `path` into `out` as read_all does; returns the error, or none.
template <class Bytes>
std::optional<read_error> read_into(const std::string& path, Bytes& out, std::size_t& used,
                                    std::size_t limit) {
  used = 0;
  try {
    const int fd = base::sys::open(path.c_str(), O_RDONLY);
    if (fd < 0) return read_error{path, 0, system_text(errno)};
    const int err = read_all(fd, out, used, limit);
    // Close before reporting, so that no descriptor stays behind either way.
    const int closed = base::sys::close(fd) == 0 ? 0 : errno;
    if (err == too_large) {
      out = Bytes();
      used = 0;
      return read_error{path, 0, too_large_text(limit)};
    }
    if (err != 0) return read_error{path, 0, system_text(err)};
    if (closed != 0) return read_error{path, 0, system_text(closed)};
    if (used == 0) return read_error{path, 0, "empty file"};
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return read_error{path, 0, "out of memory"};
  }
}

}  // namespace

file_bytes read_bytes(const std::string& path) {
  file_bytes f;
  std::size_t used = 0;
  f.error = read_into(path, f.bytes, used, max_record_bytes);
  f.bytes.resize(f.error ? 0 : used);
  return f;
}

file_bytes read_head(const std::string& path, std::size_t limit) {
  file_bytes f;
  try {
    const int fd = base::sys::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {{}, read_error{path, 0, system_text(errno)}};
    int err = 0;
    struct stat st {};
    if (base::sys::fstat(fd, st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else {
      f.bytes.resize(limit);
      std::size_t used = 0;
      while (used < limit) {
        const ssize_t n = base::sys::read(fd, f.bytes.data() + used, limit - used);
        if (n < 0) err = errno;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
      }
      f.bytes.resize(used);
    }
    const int closed = base::sys::close(fd) == 0 ? 0 : errno;
    if (err == 0) err = closed;
    if (err != 0) return {{}, read_error{path, 0, system_text(err)}};
    if (f.bytes.empty()) return {{}, read_error{path, 0, "empty file"}};
  } catch (const std::bad_alloc&) {
    return {{}, read_error{path, 0, "out of memory"}};
  }
  return f;
}

grown_bytes::~grown_bytes() {
  if (mapped_) {
    base::detail::unmap_large(data_, capacity_);
  } else {
    std::free(data_);
  }
}

void grown_bytes::resize(std::size_t n) {
  if (n <= capacity_) {
    size_ = n;
    return;
  }
  std::size_t capacity = std::max(n, 2 * capacity_);
  char* bigger = nullptr;
  bool mapped = false;
  // A large store is mapped on huge pages; only a hint: without them it is as a malloc'd one.
  if (capacity >= base::detail::large_block) {
    bigger = static_cast<char*>(base::detail::map_large(capacity));
    mapped = bigger != nullptr;
  }
  if (bigger == nullptr) {
    bigger = static_cast<char*>(std::malloc(capacity));
    if (bigger == nullptr) throw std::bad_alloc();
  }
  if (size_ > 0) std::memcpy(bigger, data_, size_);
  grown_bytes old;
  old.data_ = data_;
  old.capacity_ = capacity_;
  old.mapped_ = mapped_;
  data_ = bigger;
  capacity_ = capacity;
  mapped_ = mapped;
  size_ = n;
}

std::optional<read_error> file_buffer::read(const std::string& path, std::size_t limit) {
  std::optional<read_error> error = read_into(path, bytes_, used_, limit);
  if (error) used_ = 0;
  return error;
}

file_pieces::~file_pieces() {
  if (fd_ >= 0) base::sys::close(fd_);
}

std::optional<read_error> file_pieces::open(const std::string& path, std::size_t limit) {
  if (fd_ >= 0) base::sys::close(fd_);
  path_ = path;
  limit_ = limit;
  used_ = total_ = 0;
  fd_ = base::sys::open(path.c_str(), O_RDONLY);
  if (fd_ < 0) return read_error{path, 0, system_text(errno)};
  struct stat st {};
  int err = 0;
  if (base::sys::fstat(fd_, st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
    err = too_large;
  }
  if (err == 0) return std::nullopt;
  base::sys::close(fd_);
  fd_ = -1;
  return read_error{path, 0, err == too_large ? too_large_text(limit) : system_text(err)};
}

std::optional<read_error> file_pieces::more(std::size_t keep, std::size_t piece) try {
  const auto fail = [&](int err) {
    if (fd_ >= 0) base::sys::close(fd_);
    fd_ = -1;
    used_ = 0;
    return read_error{path_, 0, err == too_large ? too_large_text(limit_) : system_text(err)};
  };
  if (keep > used_) keep = used_;
  std::copy(bytes_.data() + (used_ - keep), bytes_.data() + used_, bytes_.data());
  used_ = keep;
  if (fd_ < 0) return std::nullopt;
  if (bytes_.size() < keep + piece) bytes_.resize(keep + piece);
  const std::size_t want = used_ + piece;
  while (used_ < want) {
    // An endless source (/dev/zero, a pipe that never ends) stops at the cap.
    if (total_ > limit_) return fail(too_large);
    const ssize_t n = base::sys::read(fd_, bytes_.data() + used_, bytes_.size() - used_);
    if (n < 0) return fail(errno);
    if (n == 0) {
      const int fd = fd_;
      fd_ = -1;
      if (base::sys::close(fd) != 0) return fail(errno);
      if (total_ == 0) return read_error{path_, 0, "empty file"};
      break;
    }
    used_ += static_cast<std::size_t>(n);
    total_ += static_cast<std::size_t>(n);
  }
  if (total_ > limit_) return fail(too_large);
  return std::nullopt;
} catch (const std::bad_alloc&) {
  return read_error{path_, 0, "out of memory"};
}

}  // namespace spectra::records
