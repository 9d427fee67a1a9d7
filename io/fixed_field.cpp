// Fixed-width fields of the spectrum table.
#include "io/fixed_field.h"

#include <charconv>

namespace spectra::io {

void append_number_field(std::string& line, float x, int w, int d) {
  double v = x;
  bool minus = false;
  if (v < 0) {
    minus = true;
    v = -v;
  } else if (v == 0) {
    v = 0;  // a zero of either sign is written as plus zero
  }
  // Exactly what "%#.*f" gives (correctly rounded), without the cost of printf per field.
  char buf[64];
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d).ptr;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (minus && text.find_first_not_of("0.") == std::string_view::npos) minus = false;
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

void append_text_field(std::string& line, std::string_view text, int w) {
  auto width = static_cast<std::size_t>(w);
  if (text.size() < width) line.append(width - text.size(), ' ');
  line += text.substr(0, width);
}

}  // namespace spectra::io
