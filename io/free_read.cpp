// Free-form read: items, null values, repeat counts, the slash and the end of a read.
#include "io/free_read.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "io/diag.h"
#include "io/fatal.h"
#include "io/unit.h"

namespace spectra::io {

namespace {

constexpr char control_z = 26;
constexpr int max_digits = 40;             // significant digits retained of a number
constexpr int max_exponent = 99999999;     // largest exponent value written after a letter or sign
constexpr long long max_count = std::numeric_limits<std::int32_t>::max();
// 10^1000 times a 40-digit integer overflows a double and 10^-1000 underflows it, so clamping
// the decimal exponent to this keeps the conversion's outcome while its text stays short.
constexpr long long exponent_clamp = 1000;

// Integers of up to 15 digits and powers of ten up to 10^22 are exact in double.
constexpr int exact_digits = 15;
constexpr int exact_power = 22;
constexpr double powers_of_ten[exact_power + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_quote(int c) { return c == '\'' || c == '"'; }
inline bool ends_label(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/' || c == end_of_input;
}

[[noreturn]] void bad_input(const char* context) { fatal_error(context, err_list_input); }

// Returns the next character; a failed system read stops the run here, so that the end of the
// input that it leaves behind is never taken for the end of the file.
inline int next(unit& src) {
  int c = src.get();
  if (c == end_of_input && src.read_errno() != 0) [[unlikely]] {
    fatal_system("list in", src.read_errno());
  }
  return c;
}

// A position in the source kept in locals, so that the digit loops are not slowed by reloading
// the slot's state after every stored digit; anything unusual goes through the slot itself.
class cursor {
 public:
  explicit cursor(unit& u) : u_(u) { load(); }
  int next() {
    if (p_ < end_) {
      auto b = static_cast<unsigned char>(*p_);
      if (b > control_z) {
        ++p_;
        return b;
      }
    }
    store();
    int c = io::next(u_);
    load();
    return c;
  }
  // Hands the position back to the slot; required before the slot is used directly again.
  void store() {
    if (p_ != nullptr) u_.skip_to(p_);
  }

 private:
  void load() {
    p_ = u_.ahead();
    end_ = u_.ahead_end();
  }
  unit& u_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

read_status end_met(const free_read& rd) {
  if (rd.mode == eof_mode::stop) fatal_end_of_file("list in");
  return read_status::end_of_file;
}

// Skips blanks and line ends before a field; returns the first other character.
inline int skip_to_field(unit& src) {
  int c = next(src);
  while (is_blank(c) || c == '\n') c = next(src);
  return c;
}

// Takes the separator after an item, `c` being the first character after it. A comma is left
// for the last item that a pending repetition serves, so that it does not count as a null.
inline void take_separator(free_read& rd, int c) {
  while (is_blank(c)) c = next(*rd.src);
  if (c == ',' && rd.repeat_left == 0) return;
  rd.src->unget(c);
}

struct number_field {
  bool has_value;
  double value;
  int term;  // the character that ended the field, not yet consumed
};

// Converts retained digits `d[0..nd)` times 10^dexp to the nearest double.
double to_double(const char* d, int nd, long long dexp, bool neg) {
  if (nd == 0) return 0.0;  // no significant digit: zero, whatever the sign
  if (nd <= exact_digits && dexp >= -exact_power && dexp <= exact_power) {
    // Both the integer of the digits and the power of ten are exact doubles, so one correctly
    // rounded multiplication or division gives the nearest double: the common case, cheaply.
    std::uint64_t m = 0;
    for (int i = 0; i < nd; ++i) m = m * 10 + static_cast<std::uint64_t>(d[i] - '0');
    double v = static_cast<double>(m);
    v = dexp < 0 ? v / powers_of_ten[-dexp] : v * powers_of_ten[dexp];
    return neg ? -v : v;
  }
  long long e = std::clamp(dexp, -exponent_clamp, exponent_clamp);
  char text[max_digits + 8];
  std::memcpy(text, d, static_cast<std::size_t>(nd));
  char* p = text + nd;
  *p++ = 'e';
  auto [end, ec_exp] = std::to_chars(p, text + sizeof text, e);
  assert(ec_exp == std::errc());
  double v = 0.0;
  auto [rest, ec] = std::from_chars(text, end, v);
  assert(rest == end);
  if (ec == std::errc::result_out_of_range) {
    // The digits are at most 40, so only a positive exponent can overflow.
    v = e > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return neg ? -v : v;
}

struct scanned_number {
  number_field f;
  long long count;    // the field's repeat count, 0 without one
  const char* error;  // the context of a field that is no valid value, else nullptr
};

// Scans a numeric field that begins with `c`, taking characters from `src.next()`. Shared by the
// free-form read and the plain-row reader, so that both read a number alike.
template <class Src>
scanned_number scan_number(Src& src, int c) {
  long long count = 0;
  for (;;) {
    bool neg = false;
    bool seen = false;  // a digit, zero or not, belongs to the field
    char d[max_digits];
    int nd = 0;
    long long dexp = 0;

    if (c == '+' || c == '-') {
      neg = c == '-';
      c = src.next();
    }
    while (c == '0') {
      seen = true;
      c = src.next();
    }
    while (is_digit(c)) {
      seen = true;
      if (nd < max_digits) {
        d[nd++] = static_cast<char>(c);
      } else {
        ++dexp;
      }
      c = src.next();
    }
    if (c == '*' && count == 0) {
      // A count of more than ten significant digits is past the 32-bit range anyway.
      if (neg || nd == 0 || dexp != 0 || nd > 10) return {{}, 0, "bad repetition count"};
      long long r = 0;
      for (int i = 0; i < nd; ++i) r = r * 10 + (d[i] - '0');
      if (r > max_count) return {{}, 0, "bad repetition count"};
      count = r;
      c = src.next();
      continue;  // the value after the star starts afresh and can have no second count
    }
    if (c == '.') {
      c = src.next();
      if (nd == 0) {
        while (c == '0') {
          seen = true;
          --dexp;
          c = src.next();
        }
      }
      while (is_digit(c)) {
        seen = true;
        if (nd < max_digits) {
          d[nd++] = static_cast<char>(c);
          --dexp;
        }
        c = src.next();
      }
    }
    bool has_exponent = false;
    bool exp_neg = false;
    if (c == '+' || c == '-') {
      has_exponent = true;
      exp_neg = c == '-';
      c = src.next();
    } else if (seen && (c == 'e' || c == 'E' || c == 'd' || c == 'D')) {
      has_exponent = true;
      c = src.next();
      if (c == '+' || c == '-') {
        exp_neg = c == '-';
        c = src.next();
      }
    }
    if (has_exponent) {
      if (!is_digit(c)) return {{}, 0, "exponent field"};
      long long x = 0;
      do {
        x = x * 10 + (c - '0');
        if (x > max_exponent) return {{}, 0, "exponent field"};
        c = src.next();
      } while (is_digit(c));
      dexp += exp_neg ? -x : x;
    }

    number_field f{seen, 0.0, c};
    if (!seen) {
      bool null = c == ',' || c == '/' || (count != 0 && (is_blank(c) || c == '\n'));
      if (!null) return {{}, 0, "invalid number"};
    } else {
      f.value = to_double(d, nd, dexp, neg);
    }
    return {f, count, nullptr};
  }
}

// Reads a numeric field that begins with `c`; a repeat count sets the pending repetition.
number_field read_number(free_read& rd, int c) {
  cursor src(*rd.src);
  const scanned_number s = scan_number(src, c);
  if (s.error != nullptr) bad_input(s.error);
  src.store();
  if (s.count != 0) {
    rd.repeat_left = s.count - 1;
    rd.repeat_null = !s.f.has_value;
    rd.repeat_real = s.f.value;
    rd.repeat_is_text = false;
  }
  return s.f;
}

struct text_field {
  bool has_value;  // false for the nulls of a repeat count
  bool ended;      // the file ended inside a quoted label
  int term;
};

// Reads the rest of a quoted label opened by `quote` into `label`.
text_field read_quoted(unit& src, int quote, std::string& label) {
  for (;;) {
    int c = next(src);
    if (c == end_of_input) return {false, true, c};
    if (c == quote) {
      c = next(src);
      if (c != quote) return {true, false, c};
    } else if (c == '\n') {
      if (!label.empty() && label.back() == '\\') label.back() = '\n';
      continue;
    }
    label.push_back(static_cast<char>(c));
  }
}

// Reads the rest of an unquoted label whose characters so far are in `label`.
text_field read_unquoted(unit& src, std::string& label) {
  int c = next(src);
  while (!ends_label(c)) {
    label.push_back(static_cast<char>(c));
    c = next(src);
  }
  return {true, false, c};
}

// Reads a text field that begins with `c` into rd.repeat_text, which also keeps it for a
// repetition.
text_field read_text(free_read& rd, int c) {
  unit& src = *rd.src;
  std::string& label = rd.repeat_text;
  label.clear();
  if (is_quote(c)) return read_quoted(src, c, label);
  if (is_digit(c)) {
    long long r = 0;
    while (is_digit(c)) {
      label.push_back(static_cast<char>(c));
      r = std::min(r * 10 + (c - '0'), max_count + 1);
      c = next(src);
    }
    if (c == '*' && r >= 1) {
      if (r > max_count) bad_input("bad repetition count");
      label.clear();
      c = next(src);
      text_field f{};
      if (is_quote(c)) {
        f = read_quoted(src, c, label);
      } else if (is_blank(c) || c == ',' || c == '/' || c == end_of_input) {
        f = {false, false, c};
      } else {
        // A line end here is the label's first character.
        label.push_back(static_cast<char>(c));
        f = read_unquoted(src, label);
      }
      rd.repeat_left = r - 1;
      rd.repeat_null = !f.has_value;
      rd.repeat_is_text = true;
      return f;
    }
    if (ends_label(c)) return {true, false, c};
    // The digits begin an unquoted label, which takes `c` too.
    label.push_back(static_cast<char>(c));
    return read_unquoted(src, label);
  }
  label.push_back(static_cast<char>(c));
  return read_unquoted(src, label);
}

void store_text(const std::string& label, std::span<char> target) {
  // A zero byte ends what is stored.
  std::size_t n = std::min({label.find('\0'), label.size(), target.size()});
  std::memcpy(target.data(), label.data(), n);
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), ' ');
}

}  // namespace

read_status free_read_begin(free_read& rd, unit& src, eof_mode mode) {
  rd.src = &src;
  rd.mode = mode;
  rd.slashed = false;
  rd.repeat_left = 0;
  rd.repeat_null = false;
  rd.repeat_is_text = false;
  note_start(src.number(), list_layout, direction::reading);
  if (src.at_end()) {
    if (mode == eof_mode::stop) fatal_end_of_file("read start");
    return read_status::end_of_file;
  }
  return read_status::ok;
}

namespace {

// How an item begins: read nothing (ended by a slash, or a null), the end of the file, a pending
// repetition, or a field whose first character is `c`.
struct item_start {
  enum { nothing, end, repeated, field } kind;
  int c;
};

// Takes the steps that every item takes before its field.
item_start begin_item(free_read& rd) {
  if (rd.slashed) return {item_start::nothing, 0};
  unit& src = *rd.src;
  if (src.at_end()) return {item_start::end, 0};
  if (rd.repeat_left > 0) {
    --rd.repeat_left;
    take_separator(rd, next(src));
    return {item_start::repeated, 0};
  }
  const int c = skip_to_field(src);
  if (c == end_of_input) return {item_start::end, 0};
  if (c == '/') {
    rd.slashed = true;
    return {item_start::nothing, 0};
  }
  if (c == ',') return {item_start::nothing, 0};
  return {item_start::field, c};
}

}  // namespace

read_status free_read_real(free_read& rd, float& x) {
  const item_start start = begin_item(rd);
  bool has_value = false;
  double v = 0;
  switch (start.kind) {
    case item_start::nothing:
      return read_status::ok;
    case item_start::end:
      return end_met(rd);
    case item_start::repeated:
      // A text repetition leaves a numeric target as a null would.
      has_value = !rd.repeat_null && !rd.repeat_is_text;
      v = rd.repeat_real;
      break;
    case item_start::field: {
      const number_field f = read_number(rd, start.c);
      has_value = f.has_value;
      v = f.value;
      take_separator(rd, f.term);
      break;
    }
  }
  // Round to single here: a repeated value keeps its double and is rounded at each store.
  if (has_value) x = static_cast<float>(v);
  return read_status::ok;
}

read_status free_read_text(free_read& rd, std::span<char> target) {
  const item_start start = begin_item(rd);
  bool has_value = false;
  switch (start.kind) {
    case item_start::nothing:
      return read_status::ok;
    case item_start::end:
      return end_met(rd);
    case item_start::repeated:
      // A numeric repetition leaves a text target as a null would.
      has_value = !rd.repeat_null && rd.repeat_is_text;
      break;
    case item_start::field: {
      const text_field f = read_text(rd, start.c);
      // An unclosed quote is returned in either mode, with the target left as it was.
      if (f.ended) return read_status::end_of_file;
      has_value = f.has_value;
      take_separator(rd, f.term);
      break;
    }
  }
  if (has_value) store_text(rd.repeat_text, target);
  return read_status::ok;
}

namespace {

// Characters of one line, its line end (LF, or CR LF) given as '\n' for good.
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
bool read_plain_row(const char* p, const char* eol, int nvalues, float* row) {
  line_source src(p, eol);
  int c = src.next();
  for (int k = 0; k < nvalues; ++k) {
    while (is_blank(c)) c = src.next();
    if (!is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    const scanned_number s = scan_number(src, c);
    if (s.error != nullptr || s.count != 0 || !s.f.has_value) return false;
    row[k] = static_cast<float>(s.f.value);
    // The separator step of an item: blanks, then one comma.
    c = s.f.term;
    while (is_blank(c)) c = src.next();
    if (c == ',') c = src.next();
  }
  return true;
}

}  // namespace

std::size_t read_plain_rows(std::string_view text, int nvalues, float* const* columns,
                            std::size_t max_rows, std::size_t& used) {
  constexpr int max_values = 64;
  float row[max_values];
  used = 0;
  if (nvalues > max_values) return 0;
  // A control-Z ends the input: the line it stands in is no whole line.
  text = text.substr(0, text.find(control_z));
  std::size_t rows = 0;
  while (rows < max_rows) {
    const std::size_t lf = text.find('\n', used);
    if (lf == std::string_view::npos) break;
    const std::size_t eol = lf > used && text[lf - 1] == '\r' ? lf - 1 : lf;
    if (!read_plain_row(text.data() + used, text.data() + eol, nvalues, row)) break;
    // Stored only once whole: a line left to the free-form read must leave no trace.
    for (int k = 0; k < nvalues; ++k) columns[k][rows] = row[k];
    ++rows;
    used = lf + 1;
  }
  return rows;
}

read_status free_read_end(free_read& rd) {
  // Repetitions left over are dropped: they never carry into the next read.
  rd.repeat_left = 0;
  unit& src = *rd.src;
  if (src.at_end()) return read_status::ok;
  for (;;) {
    int c = next(src);
    if (c == '\n') return read_status::ok;
    if (c == end_of_input) return read_status::end_of_file;
  }
}

}  // namespace spectra::io
