// Telling the record formats apart by content.
#pragma once

#include <string>
#include <string_view>

#include "records/formats.h"

namespace spectra::records {

// Returns the first format of the table whose test the file content `bytes` passes, or nullptr
// when none does.
const format_entry* detect(std::string_view bytes);

// Returns what `detect` returns and, in `why` when none fits, the reason each format was ruled
// out with the first line that did not fit ("not AT2: line 4 has no NPTS and DT; ...").
const format_entry* detect(std::string_view bytes, std::string& why);

}  // namespace spectra::records
