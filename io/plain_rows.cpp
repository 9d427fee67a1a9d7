// The plain-row reader.
#include "io/plain_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/parallel.h"
#include "io/free_syntax.h"
#include "io/text_rule.h"

namespace spectra::io {

namespace {

// Characters of one line, its line end given as '\n' for good.
class line_source {
 public:
  line_source(const char* p, const char* end) : p_(p), end_(end) {}
  int next() { return p_ < end_ ? static_cast<unsigned char>(*p_++) : '\n'; }

 private:
  const char* p_;
  const char* end_;
};

// Reads a row of `nvalues` plain numbers from the line [p, eol) into `row`; false when the line
// holds anything else before the last value: a null, a slash, a repeat count, a label, a bad
// field, or too few values.
template <class T>
bool read_plain_row(const char* p, const char* eol, int nvalues, T* row) {
  line_source src(p, eol);
  int c = src.next();
  for (int k = 0; k < nvalues; ++k) {
    while (is_blank(c)) c = src.next();
    if (!is_digit(c) && !is_sign(c) && c != '.') return false;
    const parsed_number n = parse_number(src, c);
    if (n.error != nullptr || n.count != 0 || !n.text.seen) return false;
    row[k] = static_cast<T>(compute_float(n.text));
    // The separator step of an item: blanks, then one comma.
    c = n.term;
    while (is_blank(c)) c = src.next();
    if (c == ',') c = src.next();
  }
  return true;
}

template <class T>
std::size_t read_rows(std::string_view text, int nvalues, T* const* columns, std::size_t max_rows,
                      std::size_t& used) {
  constexpr int max_values = 64;
  T row[max_values];
  used = 0;
  if (nvalues > max_values) return 0;
  // The line a control-Z stands in is no whole line.
  text = text_rule::before_end(text);
  std::size_t rows = 0;
  while (rows < max_rows) {
    const std::size_t lf = text.find(static_cast<char>(text_rule::line_feed), used);
    if (lf == std::string_view::npos) break;
    const std::size_t eol = text_rule::content_end(text, used, lf);
    if (!read_plain_row(text.data() + used, text.data() + eol, nvalues, row)) break;
    // Stored only once whole: a line left to the free-form read must leave no trace.
    for (int k = 0; k < nvalues; ++k) columns[k][rows] = row[k];
    ++rows;
    used = lf + 1;
  }
  return rows;
}

}  // namespace

std::size_t read_plain_rows(std::string_view text, int nvalues, float* const* columns,
                            std::size_t max_rows, std::size_t& used) {
  return read_rows(text, nvalues, columns, max_rows, used);
}

std::size_t read_plain_rows(std::string_view text, int nvalues, double* const* columns,
                            std::size_t max_rows, std::size_t& used) {
  return read_rows(text, nvalues, columns, max_rows, used);
}

namespace {

constexpr char lf = static_cast<char>(text_rule::line_feed);

// Runs work(c) for c = 0 to count - 1 on up to `threads` threads; returns once all are done.
template <class F>
void for_chunks(std::size_t count, int threads, const F& work) {
  std::atomic<std::size_t> next{0};
  const int share_count = static_cast<int>(std::min(
      count, static_cast<std::size_t>(threads > 0 ? threads : base::processors_available())));
  base::run_parallel(share_count, [&](int) {
    for (std::size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(c);
  });
}

}  // namespace

template <class T>
bool plain_row_chunks<T>::read(std::string_view text, int nvalues, std::size_t chunk_bytes,
                               int threads) {
  text_ = text_rule::before_end(text);
  nvalues_ = nvalues;
  rows_ = 0;
  starts_.clear();
  first_row_.clear();
  const std::size_t last_lf = text_.rfind(lf);
  if (last_lf == std::string_view::npos || nvalues < 1 || chunk_bytes == 0) return false;
  const std::size_t end = last_lf + 1;
  starts_.push_back(0);
  for (std::size_t p = chunk_bytes; p < end; p += chunk_bytes) {
    if (p <= starts_.back()) continue;  // the previous chunk's first line passed p
    const std::size_t start = text_.find(lf, p - 1) + 1;
    if (start < end) starts_.push_back(start);
  }
  starts_.push_back(end);
  const std::size_t chunks = starts_.size() - 1;

  // Lines of each chunk first, so that each knows its first row and writes its own.
  first_row_.assign(chunks + 1, 0);
  for_chunks(chunks, threads, [&](std::size_t c) {
    first_row_[c + 1] = static_cast<std::size_t>(
        std::count(text_.begin() + static_cast<std::ptrdiff_t>(starts_[c]),
                   text_.begin() + static_cast<std::ptrdiff_t>(starts_[c + 1]), lf));
  });
  for (std::size_t c = 0; c < chunks; ++c) first_row_[c + 1] += first_row_[c];
  rows_ = first_row_[chunks];
  const std::size_t cells = rows_ * static_cast<std::size_t>(nvalues);
  // Kept from window to window: fresh pages cost a fault each.
  if (cells > capacity_) {
    values_.reset(static_cast<T*>(std::malloc(cells * sizeof(T))));
    capacity_ = values_ ? cells : 0;
  }
  if (!values_) {
    rows_ = 0;
    return false;
  }

  std::atomic<bool> plain{true};
  for_chunks(chunks, threads, [&](std::size_t c) {
    // A chunk after an irregular line is not worth reading.
    if (!plain.load(std::memory_order_relaxed)) return;
    constexpr int max_values = 64;
    T* columns[max_values];
    if (nvalues > max_values) {
      plain = false;
      return;
    }
    for (int k = 0; k < nvalues; ++k)
      columns[k] = values_.get() + static_cast<std::size_t>(k) * rows_ + first_row_[c];
    const std::size_t lines = first_row_[c + 1] - first_row_[c];
    std::size_t used = 0;
    const std::size_t got = read_plain_rows(text_.substr(starts_[c], starts_[c + 1] - starts_[c]),
                                            nvalues, columns, lines, used);
    if (got != lines) plain = false;
  });
  if (!plain) {
    rows_ = 0;
    return false;
  }
  return true;
}

template <class T>
void plain_row_chunks<T>::copy(std::size_t first, std::size_t count, T* const* columns) const {
  if (count == 0) return;
  for (int k = 0; k < nvalues_; ++k) {
    std::memcpy(columns[k], values_.get() + static_cast<std::size_t>(k) * rows_ + first,
                count * sizeof(T));
  }
}

template <class T>
std::size_t plain_row_chunks<T>::bytes_of(std::size_t rows) const {
  if (rows >= rows_) return starts_.empty() ? 0 : starts_.back();
  // The chunk that holds row `rows`, then the line feeds before it within the chunk.
  const std::size_t c = static_cast<std::size_t>(
      std::upper_bound(first_row_.begin(), first_row_.end(), rows) - first_row_.begin() - 1);
  std::size_t at = starts_[c];
  for (std::size_t r = first_row_[c]; r < rows; ++r) at = text_.find(lf, at) + 1;
  return at;
}

template class plain_row_chunks<float>;
template class plain_row_chunks<double>;

}  // namespace spectra::io
