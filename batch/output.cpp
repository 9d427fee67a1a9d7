// The CSV fields of spectra-batch.
#include "batch/output.h"

namespace spectra::batch {

void append_field(std::string& line, std::string_view text) {
  // A field with a comma, quote or line end is quoted and its quotes doubled, so a"b,c becomes
  // "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

void append_number(std::string& line, double v, bool single) {
  char buf[shortest_room];
  // single rounds to float first, so the shortest digits are those of the float.
  line.append(buf, single ? write_shortest(buf, static_cast<float>(v)) : write_shortest(buf, v));
}

}  // namespace spectra::batch
