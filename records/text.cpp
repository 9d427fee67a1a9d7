// Line, field and number scanning shared by the record readers.
#include "records/text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace spectra::records::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Says whether a number that from_chars found out of range lies below 1 in magnitude, so that it
// underflowed rather than overflowed: the decimal position of its first significant digit plus its
// exponent decides.
bool underflowed(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long position = 0;
  bool significant = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++position;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (significant) continue;
      if (text[i] != '0') {
        significant = true;
      } else {
        --position;
      }
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Capped: any exponent beyond a million decides alone.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent <= 0;
}

// Powers of ten that a double holds exactly.
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the unsigned decimal at `p` as from_chars would when its digits and its power of ten are
// each exact in a double: then one division or multiplication rounds once, to the same nearest
// double (Clinger's fast path), several times faster. Returns the end, or nullptr for any other
// number, left to from_chars.
const char* read_exact_decimal(const char* p, const char* end, bool negative, double& x) {
  std::uint64_t m = 0;
  int count = 0;  // digits, which past 19 may wrap `m`: such numbers are left alone
  for (; p != end && is_digit(*p); ++p, ++count) m = m * 10 + static_cast<unsigned>(*p - '0');
  int scale = 0;
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p, ++count, --scale)
      m = m * 10 + static_cast<unsigned>(*p - '0');
  }
  if (count == 0 || count > 19 || m > std::uint64_t{1} << 53) return nullptr;
  // An exponent without digits is not read, as from_chars leaves it.
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool below = q != end && *q == '-';
    if (q != end && (*q == '-' || *q == '+')) ++q;
    if (q != end && is_digit(*q)) {
      int e = 0;
      // Capped: any exponent that large is out of the exact range anyway.
      for (; q != end && is_digit(*q); ++q) e = e < 1000 ? e * 10 + (*q - '0') : e;
      scale += below ? -e : e;
      p = q;
    }
  }
  if (scale < -22 || scale > 22) return nullptr;
  const auto v = static_cast<double>(m);
  const double value = scale < 0 ? v / exact_powers[-scale] : v * exact_powers[scale];
  // Rounding to nearest is symmetric: the negative value is the positive one negated, -0 too.
  x = negative ? -value : value;
  return p;
}

}  // namespace

bool line_reader::next() {
  if (done_) return false;
  if (rest_.empty()) {
    done_ = true;
    return false;
  }
  ++number_;
  const std::size_t end = rest_.find('\n');
  if (end == std::string_view::npos) {
    text_ = rest_;
    rest_ = {};
    done_ = true;
  } else {
    text_ = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
  }
  if (!text_.empty() && text_.back() == '\r') text_.remove_suffix(1);
  if (done_ && text_.empty()) return false;
  return true;
}

std::size_t count_fields(std::string_view line, std::string_view separators) {
  std::size_t n = 0;
  for_each_field(line, separators, [&](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (const std::string_view p : pieces) n += p.size();
  std::string s;
  s.reserve(n);
  for (const std::string_view p : pieces) s.append(p);
  return s;
}

std::string shown(std::string_view text) {
  std::string s(text.substr(0, 20));
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text.size() > 20 ? s + "..." : s;
}

std::string line_text(long n) { return "line " + std::to_string(n); }

std::string count_text(std::size_t n, std::string_view thing) {
  return concat({std::to_string(n), " ", thing, n == 1 ? "" : "s"});
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

const char* read_decimal(const char* p, const char* end, double& x) {
  const char* const digits = p != end && (*p == '-' || *p == '+') ? p + 1 : p;
  // Only digits or a point may follow the sign: no inf, nan or second sign.
  if (digits == end || !(is_digit(*digits) || *digits == '.')) return nullptr;
  if (const char* read = read_exact_decimal(digits, end, *p == '-', x)) return read;
  // from_chars takes no plus sign.
  const auto r = std::from_chars(*p == '+' ? digits : p, end, x, std::chars_format::general);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

number_status parse_number(std::string_view text, double& x) {
  std::string_view digits = text;
  // from_chars takes no plus sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::size_t first = !digits.empty() && digits.front() == '-' ? 1 : 0;
  // Only digits or a point may start the number: no inf, nan or second sign.
  if (first >= digits.size() || !(is_digit(digits[first]) || digits[first] == '.')) {
    return number_status::not_a_number;
  }
  const char* end = digits.data() + digits.size();
  double value = 0.0;
  const auto r = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (r.ptr != end) return number_status::not_a_number;
  if (r.ec == std::errc::result_out_of_range) {
    if (!underflowed(digits)) return number_status::out_of_range;
    value = first == 1 ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return number_status::not_a_number;
  }
  x = value;
  return number_status::ok;
}

std::string number_message(number_status status, std::string_view text) {
  return concat(
      {status == number_status::out_of_range ? "number out of range: '" : "not a number: '", text,
       "'"});
}

std::optional<std::string> read_sample(std::string_view field, bool single, double& x) {
  const number_status s = parse_number(field, x);
  if (s != number_status::ok) return number_message(s, field);
  if (!fits(x, single)) return single_overflow_message(field);
  return std::nullopt;
}

std::string number_text(double v) {
  char buf[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string single_overflow_message(std::string_view text) {
  return concat(
      {"number out of range for single precision (above 3.4028235e38 in magnitude): '", text, "'"});
}

bool looks_numeric(std::string_view text) {
  bool digit = false;
  for (const char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != '*' && upper(c) != 'E' && upper(c) != 'D') {
      return false;
    }
  }
  return digit;
}

std::size_t find_nocase(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && upper(text[i + k]) == upper(word[k])) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

bool contains_nocase(std::string_view text, std::string_view word) {
  return find_nocase(text, word) != std::string_view::npos;
}

bool ends_with_nocase(std::string_view text, std::string_view tail) {
  return tail.size() <= text.size() &&
         contains_nocase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace spectra::records::detail
