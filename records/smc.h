// The reader of the USGS National Strong-Motion Project's SMC records.
#pragma once

#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` are an SMC file: a first line that names an accelerogram, velocity or
// displacement, then 10 more text lines and an integer header of eight 10-character fields a
// line; else sets `why`.
bool is_smc(std::string_view bytes, std::string& why);

// Reads the SMC record in `bytes` (the file `path`): 11 text lines, 6 lines of 48 integers (8I10),
// 10 lines of 50 reals (5E15.7), the comment lines the integers count, then the samples, eight
// 10-character fields a line that may touch (`1.5057E+0-2.2223E+0`), in cm/s2. A velocity or
// displacement file is refused on its first line.
read_result read_smc(std::string_view bytes, const std::string& path,
                     precision p = precision::double_precision);

}  // namespace spectra::records
