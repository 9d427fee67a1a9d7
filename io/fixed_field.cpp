// Fixed-width fields of the spectrum table.
#include "io/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace spectra::io {

namespace {

constexpr int max_fast_decimals = 9;
constexpr double powers_of_ten[max_fast_decimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                         1e5, 1e6, 1e7, 1e8, 1e9};
// Magnitudes below this, scaled by up to 10^9, are whole numbers that fit in 64 bits.
constexpr double fast_limit = 1e9;

// Writes the field with the converted text `text` and the minus sign if `minus`.
void place(std::string& line, std::string_view text, bool minus, int w) {
  int len = static_cast<int>(text.size()) + (minus ? 1 : 0);
  if (len == w + 1 && text.size() > 1 && text[0] == '0' && text[1] == '.') {
    text.remove_prefix(1);
    --len;
  }
  if (len > w) {
    line.append(static_cast<std::size_t>(w), '*');
    return;
  }
  line.append(static_cast<std::size_t>(w - len), ' ');
  if (minus) line += '-';
  line += text;
}

}  // namespace

void append_number_field(std::string& line, float x, int w, int d) {
  double v = static_cast<double>(x);
  bool minus = false;
  if (v < 0) {
    minus = true;
    v = -v;
  } else if (v == 0) {
    v = 0;  // a zero of either sign is written as plus zero
  }
  char buf[64];
  std::string_view text;
  if (v < fast_limit && d <= max_fast_decimals) {
    // A single (24 significant bits) times 10^d = 2^d 5^d, with 5^9 < 2^21, has at most 45
    // significant bits: the product is exact in double, so rounding it to a whole number, ties to
    // even, rounds the value itself as "%#.*f" does.
    const auto scaled = static_cast<std::uint64_t>(std::nearbyint(v * powers_of_ten[d]));
    const auto unit = static_cast<std::uint64_t>(powers_of_ten[d]);
    char* p = std::to_chars(buf, buf + sizeof buf, scaled / unit).ptr;
    *p++ = '.';
    std::uint64_t fraction = scaled % unit;
    for (int k = d - 1; k >= 0; --k) {
      p[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    text = std::string_view(buf, static_cast<std::size_t>(p + d - buf));
    if (scaled == 0) minus = false;  // a negative value that rounds to zero loses its sign
  } else {
    // Large values, infinities and NaNs as the C library writes them.
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d).ptr;
    text = std::string_view(buf, static_cast<std::size_t>(end - buf));
  }
  place(line, text, minus, w);
}

void append_text_field(std::string& line, std::string_view text, int w) {
  auto width = static_cast<std::size_t>(w);
  if (text.size() < width) line.append(width - text.size(), ' ');
  line += text.substr(0, width);
}

}  // namespace spectra::io
