// The syntax of the free-form read shared by its readers: the character classes, and numeric
// fields scanned into their parts (sign, significant digits, decimal exponent, repeat count)
// apart from their conversion to the nearest double.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace spectra::io {

inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_sign(int c) { return c == '+' || c == '-'; }
inline bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

inline constexpr int max_digits = 40;          // significant digits retained of a number
inline constexpr int max_exponent = 99999999;  // largest exponent written after a letter or sign
inline constexpr long long max_count = std::numeric_limits<std::int32_t>::max();
inline constexpr long long bad_count = -1;

// What a numeric field's digits say: the value is ±0.d1d2...dk × 10^(k + dexp) for k = ndigits,
// i.e. the integer of the retained digits times 10^dexp.
struct number_text {
  bool negative = false;
  bool seen = false;  // a digit, zero or not, belongs to the field
  int ndigits = 0;    // significant digits retained
  char digits[max_digits];
  long long dexp = 0;
};

struct parsed_number {
  number_text text;
  long long count = 0;          // the field's repeat count, 0 without one
  int term = 0;                 // the character that ended the field, not yet consumed
  const char* error = nullptr;  // the context of a field that is no valid value
};

// Returns the value of `digits` as a repeat count: 0 for none or all zeros, bad_count beyond
// the 32-bit range.
long long count_value(std::string_view digits);

// Returns the nearest double to the number that `t` holds.
double compute_float(const number_text& t);

namespace detail {

// Takes the run of digits that begins with `c` into `t`; returns the character after it. Zeros
// before the first significant digit are skipped, the first 40 significant digits retained; in
// the fraction each skipped zero and each retained digit lowers the exponent and later digits
// are dropped, in the integer part each digit past the 40th raises it.
template <class Src>
int take_digits(Src& src, int c, number_text& t, bool fraction) {
  for (; is_digit(c); c = src.next()) {
    t.seen = true;
    if (c == '0' && t.ndigits == 0) {
      if (fraction) --t.dexp;
    } else if (t.ndigits < max_digits) {
      t.digits[t.ndigits++] = static_cast<char>(c);
      if (fraction) --t.dexp;
    } else if (!fraction) {
      ++t.dexp;
    }
  }
  return c;
}

}  // namespace detail

// Scans the numeric field that begins with `c`, taking further characters from `src.next()`:
// an optional repeat count (digits and a star), then sign, digits, point, digits and exponent.
// Neither reads past the field nor converts anything.
template <class Src>
parsed_number parse_number(Src& src, int c) {
  parsed_number p;
  for (;;) {
    number_text& t = p.text;
    t = number_text{};
    if (is_sign(c)) {
      t.negative = c == '-';
      c = src.next();
    }
    c = detail::take_digits(src, c, t, false);
    if (c == '*' && p.count == 0) {
      const long long r = t.negative || t.dexp != 0
                              ? bad_count
                              : count_value({t.digits, static_cast<std::size_t>(t.ndigits)});
      if (r == 0 || r == bad_count) return {{}, 0, c, "bad repetition count"};
      p.count = r;
      c = src.next();
      continue;  // the value after the star starts afresh and can have no second count
    }
    if (c == '.') c = detail::take_digits(src, src.next(), t, true);
    bool exponent = false;
    bool exponent_negative = false;
    if (is_sign(c)) {
      exponent = true;
      exponent_negative = c == '-';
      c = src.next();
    } else if (t.seen && is_exponent_letter(c)) {
      exponent = true;
      c = src.next();
      if (is_sign(c)) {
        exponent_negative = c == '-';
        c = src.next();
      }
    }
    if (exponent) {
      if (!is_digit(c)) return {{}, 0, c, "exponent field"};
      long long x = 0;
      for (; is_digit(c); c = src.next()) {
        x = x * 10 + (c - '0');
        if (x > max_exponent) return {{}, 0, c, "exponent field"};
      }
      t.dexp += exponent_negative ? -x : x;
    }
    p.term = c;
    // A field without a digit is a null only where a separator, or a count, says so.
    if (!t.seen && !(c == ',' || c == '/' || (p.count != 0 && (is_blank(c) || c == '\n')))) {
      p.error = "invalid number";
    }
    return p;
  }
}

}  // namespace spectra::io
