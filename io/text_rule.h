// The text rule of every input, the console and the table alike: a line feed ends a line, a
// carriage return directly before it belongs to the line end, and a control-Z byte ends the
// input. Everything that reads bytes takes the rule from here.
#pragma once

#include <cstddef>
#include <string_view>

namespace spectra::io::text_rule {

inline constexpr unsigned char line_feed = '\n';
inline constexpr unsigned char carriage_return = '\r';
inline constexpr unsigned char control_z = 26;

// Returns whether byte `b` stands for itself whatever surrounds it: every byte above control-Z,
// which lies above the line feed and the carriage return too.
constexpr bool plain(unsigned char b) { return b > control_z; }

// Returns what `text` holds before a control-Z ends it.
constexpr std::string_view before_end(std::string_view text) {
  return text.substr(0, text.find(static_cast<char>(control_z)));
}

// Returns where the content of the line that starts at `start` and whose line feed is at `lf`
// ends: a carriage return right before the line feed is part of the line end.
constexpr std::size_t content_end(std::string_view text, std::size_t start, std::size_t lf) {
  return lf > start && static_cast<unsigned char>(text[lf - 1]) == carriage_return ? lf - 1 : lf;
}

}  // namespace spectra::io::text_rule
