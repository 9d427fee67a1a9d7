// Free-form write of console lines.
#include "io/free_write.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/diag.h"
#include "io/slot.h"

namespace spectra::io {

void append_real_item(std::string& line, float x) {
  line += ' ';
  line += x < 0 ? '-' : ' ';
  if (x == 0) {
    line += "0.";
    return;
  }
  char buf[48];
  // %.9G gives nine significant digits, enough to tell any two floats apart: 0.1f prints as
  // 0.100000001, 1.0f as 1.
  int len = std::snprintf(buf, sizeof buf, "%.9G", static_cast<double>(std::fabs(x)));
  std::string_view text(buf, static_cast<std::size_t>(len));
  if (std::isnan(x)) {
    // A NaN's own sign is not shown: the sign position above already holds a blank.
    line += text;
    return;
  }
  // A leading letter can only mean INF here, since NaN has already returned; text that already
  // holds a point needs no forced one.
  if ((text[0] >= 'A' && text[0] <= 'Z') || text.find('.') != std::string_view::npos) {
    line += text;
    return;
  }
  // The forced point goes before any exponent: 1E+10 becomes 1.E+10, and 100 becomes 100.
  std::size_t e = text.find('E');
  if (e == std::string_view::npos) {
    line += text;
    line += '.';
  } else {
    line += text.substr(0, e);
    line += '.';
    line += text.substr(e);
  }
}

free_write::free_write(int slot_id) : slot_(slot_id) {
  note_start(slot_id, list_layout, direction::writing);
}

free_write& free_write::text(std::string_view s) {
  // Only text that opens the line gets a leading blank; later text joins the previous item
  // directly.
  if (line_.empty()) line_ += ' ';
  line_ += s;
  return *this;
}

free_write& free_write::integer(int i) {
  char buf[16];
  // An int needs at most 11 characters with its sign, so 16 bytes always hold it.
  char* end = std::to_chars(buf, buf + sizeof buf, i).ptr;
  line_ += ' ';
  line_.append(buf, end);
  return *this;
}

free_write& free_write::real(float x) {
  append_real_item(line_, x);
  return *this;
}

void free_write::end() {
  line_ += '\n';
  slot(slot_).write(line_);
}

}  // namespace spectra::io
