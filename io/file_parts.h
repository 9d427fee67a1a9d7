// Parts of a table file read at once: line boundaries, line counts and plain rows of a byte range,
// each read through its own small buffer so that several threads can share one descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spectra::io {

// Returns the offset just past the first line feed in [from, end), or `end` if there is none.
std::int64_t next_line_start(int fd, std::int64_t from, std::int64_t end);

// Returns the number of line feeds in [begin, end).
std::size_t count_lines(int fd, std::int64_t begin, std::int64_t end);

// Reads the plain rows (see read_plain_rows) at the front of the lines in [begin, end): returns
// the rows read and sets `used` to the bytes of their lines.
std::size_t read_plain_part(int fd, std::int64_t begin, std::int64_t end, int nvalues,
                            float* const* columns, std::size_t max_rows, std::int64_t& used);

}  // namespace spectra::io
