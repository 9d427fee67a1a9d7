// The name read: one answer line of standard input into 30 characters by the layout "(A20)".
#pragma once

#include <span>

namespace spectra::io {

inline constexpr int name_length = 30;

// Reads up to 20 characters of the next line of standard input into `name`, blank-fills it to
// 30 characters and discards the rest of the line.
void read_name(std::span<char, name_length> name);

}  // namespace spectra::io
