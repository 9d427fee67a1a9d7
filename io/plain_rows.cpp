// The plain-row reader.
#include "io/plain_rows.h"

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

}  // namespace spectra::io
