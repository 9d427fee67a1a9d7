// The plain-row reader: lines that hold one whole row of plain numbers, read straight from a
// buffer as the free-form read would read them, the common table line at a fraction of the cost.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace spectra::io {

// Reads the leading lines of `text` that each hold a whole row of `nvalues` plain numbers (fields
// of digits, point, sign and exponent, separated by blanks or single commas; anything may follow
// the last) and end in a line feed, as the free-form read of one row per line would read them:
// value k of row r goes to columns[k][r]. Stops at the first other line, leaving it and the rest
// to the free-form read, or after `max_rows` rows. Returns the rows read; `used` gets the bytes of
// their lines.
std::size_t read_plain_rows(std::string_view text, int nvalues, float* const* columns,
                            std::size_t max_rows, std::size_t& used);

// Reads as above, the values kept in double.
std::size_t read_plain_rows(std::string_view text, int nvalues, double* const* columns,
                            std::size_t max_rows, std::size_t& used);

// Bytes per chunk of plain_row_chunks by default: a few per processor on a full-length table.
inline constexpr std::size_t default_chunk_bytes = std::size_t{1} << 16;

// The whole lines of a text read as plain rows in chunks on several threads, kept aside column by
// column until taken, and only when every one of them is a plain row.
template <class T>
class plain_row_chunks {
 public:
  // Reads every whole line of `text` before any control-Z as read_plain_rows reads it. Chunk c
  // starts after the first line feed at or past byte c * chunk_bytes - 1 (after the previous
  // chunk's start), so the chunks depend on the text and chunk_bytes alone, never on `threads`
  // (0: every processor the process may use). Returns false, keeping nothing, when some whole
  // line is no plain row of `nvalues` numbers, when there is none, or when memory for the rows
  // cannot be had.
  bool read(std::string_view text, int nvalues, std::size_t chunk_bytes, int threads);

  std::size_t rows() const { return rows_; }

  // Copies rows first to first + count - 1 to columns[k][0 .. count - 1], value k of each row.
  void copy(std::size_t first, std::size_t count, T* const* columns) const;

  // Returns the bytes of the text that the lines of the first `rows` rows take.
  std::size_t bytes_of(std::size_t rows) const;

 private:
  struct free_values {
    void operator()(T* p) const { std::free(p); }
  };

  std::string_view text_;
  int nvalues_ = 0;
  std::size_t rows_ = 0;
  std::vector<std::size_t> starts_;     // byte where each chunk starts; then the end of the last
  std::vector<std::size_t> first_row_;  // row of each chunk's first line; then rows_
  std::unique_ptr<T, free_values> values_;  // value k of row r at [k * rows_ + r]
  std::size_t capacity_ = 0;                // values that values_ holds
};

extern template class plain_row_chunks<float>;
extern template class plain_row_chunks<double>;

}  // namespace spectra::io
