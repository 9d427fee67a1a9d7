// Conversion of scanned numeric fields and repeat counts.
#include "io/free_syntax.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <system_error>

namespace spectra::io {

namespace {

// 10^1000 times a 40-digit integer overflows a double and 10^-1000 underflows it, so clamping
// the decimal exponent to this keeps the conversion's outcome while its text stays short.
constexpr long long exponent_clamp = 1000;

// Integers of up to 15 digits and powers of ten up to 10^22 are exact in double.
constexpr int exact_digits = 15;
constexpr int exact_power = 22;
constexpr double powers_of_ten[exact_power + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

long long count_value(std::string_view digits) {
  long long r = 0;
  for (const char d : digits) {
    r = r * 10 + (d - '0');
    if (r > max_count) return bad_count;
  }
  return r;
}

double compute_float(const number_text& t) {
  if (t.ndigits == 0) return 0.0;  // no significant digit: zero, whatever the sign
  if (t.ndigits <= exact_digits && t.dexp >= -exact_power && t.dexp <= exact_power) {
    // Both the integer of the digits and the power of ten are exact doubles, so one correctly
    // rounded multiplication or division gives the nearest double: the common case, cheaply.
    std::uint64_t m = 0;
    for (int i = 0; i < t.ndigits; ++i) m = m * 10 + static_cast<std::uint64_t>(t.digits[i] - '0');
    double v = static_cast<double>(m);
    v = t.dexp < 0 ? v / powers_of_ten[-t.dexp] : v * powers_of_ten[t.dexp];
    return t.negative ? -v : v;
  }
  const long long e = std::clamp(t.dexp, -exponent_clamp, exponent_clamp);
  char text[max_digits + 8];
  std::memcpy(text, t.digits, static_cast<std::size_t>(t.ndigits));
  char* p = text + t.ndigits;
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
  return t.negative ? -v : v;
}

}  // namespace spectra::io
