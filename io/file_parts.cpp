// Parts of a table file read at once.
#include "io/file_parts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "io/free_read.h"

namespace spectra::io {

namespace {

constexpr std::size_t piece = std::size_t{1} << 16;

// Reads up to `n` bytes at `at` into `p`; returns the bytes read, 0 at the end or on a failure
// (the row-by-row read that follows meets a failure again and reports it).
std::size_t read_at(int fd, char* p, std::size_t n, std::int64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

std::size_t span_of(std::int64_t begin, std::int64_t end) {
  return static_cast<std::size_t>(std::max<std::int64_t>(end - begin, 0));
}

}  // namespace

std::int64_t next_line_start(int fd, std::int64_t from, std::int64_t end) {
  std::array<char, 4096> buf;
  while (from < end) {
    const std::size_t got = read_at(fd, buf.data(), std::min(buf.size(), span_of(from, end)), from);
    if (got == 0) break;
    const auto lf = std::find(buf.data(), buf.data() + got, '\n');
    if (lf != buf.data() + got) return from + (lf - buf.data()) + 1;
    from += static_cast<std::int64_t>(got);
  }
  return end;
}

std::size_t count_lines(int fd, std::int64_t begin, std::int64_t end) {
  std::vector<char> buf(piece);
  std::size_t lines = 0;
  while (begin < end) {
    const std::size_t got = read_at(fd, buf.data(), std::min(piece, span_of(begin, end)), begin);
    if (got == 0) break;
    lines += static_cast<std::size_t>(std::count(buf.data(), buf.data() + got, '\n'));
    begin += static_cast<std::int64_t>(got);
  }
  return lines;
}

std::size_t read_plain_part(int fd, std::int64_t begin, std::int64_t end, int nvalues,
                            float* const* columns, std::size_t max_rows, std::int64_t& used) {
  std::vector<char> buf(piece);
  std::vector<float*> shifted(columns, columns + nvalues);
  std::size_t carry = 0;  // bytes of an unfinished line at the front of buf
  std::size_t rows = 0;
  used = 0;
  while (begin < end && rows < max_rows) {
    if (carry == buf.size()) buf.resize(2 * buf.size());  // a line longer than the buffer
    const std::size_t got =
        read_at(fd, buf.data() + carry, std::min(buf.size() - carry, span_of(begin, end)), begin);
    if (got == 0) break;
    begin += static_cast<std::int64_t>(got);
    const std::size_t have = carry + got;
    const std::string_view text(buf.data(), have);
    const std::size_t whole = text.rfind('\n') + 1;  // 0 when no line ends here yet
    if (whole > 0) {
      for (int k = 0; k < nvalues; ++k) shifted[static_cast<std::size_t>(k)] = columns[k] + rows;
      std::size_t taken = 0;
      rows +=
          read_plain_rows(text.substr(0, whole), nvalues, shifted.data(), max_rows - rows, taken);
      used += static_cast<std::int64_t>(taken);
      if (taken < whole) return rows;
    }
    carry = have - whole;
    std::copy(buf.data() + whole, buf.data() + have, buf.data());
  }
  return rows;
}

}  // namespace spectra::io
