// Fixed-width fields of the spectrum table: right-justified numbers and texts.
#pragma once

#include <string>
#include <string_view>

namespace spectra::io {

// Appends `x` in a field of `w` columns with `d` decimals, as "%#.*f" renders it, right-justified;
// a negative value that rounds to zero loses its sign; a value that does not fit gives w asterisks.
void append_number_field(std::string& line, float x, int w, int d);

// Appends `text` right-justified in a field of `w` columns (cut to w if longer).
void append_text_field(std::string& line, std::string_view text, int w);

}  // namespace spectra::io
