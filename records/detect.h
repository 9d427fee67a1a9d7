// Telling the record formats apart by content.
#pragma once

#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Returns the format of the file content `bytes`: at2 (NPTS and DT in one of the first four lines
// under a header of words), table (22 labels, then a row of 22 numbers), columns (one or two
// numeric columns after optional comments and header), or format::automatic when none fits.
format detect(std::string_view bytes);

// Returns what `detect` returns and, in `why` when none fits, the reason each format was ruled
// out with the first line that did not fit ("not AT2: line 4 has no NPTS and DT; ...").
format detect(std::string_view bytes, std::string& why);

}  // namespace spectra::records
