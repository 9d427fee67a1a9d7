// The CSV output of spectra-batch: its fields, and the output file written whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "base/output.h"

namespace spectra::batch {

using base::output_file;

// Appends `text` as one CSV field, quoted as RFC 4180 says when it holds a comma, a quote or a
// line end.
void append_field(std::string& line, std::string_view text);

// Appends the shortest decimal text that reads back to `v`, or to the single `v` when `single`.
void append_number(std::string& line, double v, bool single);

}  // namespace spectra::batch
