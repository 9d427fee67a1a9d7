// The reader of one- and two-column text records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Reads the record in `bytes` (the file `path`): `#` comment lines, an optional header line, then
// rows of acceleration alone (sampled at `dt`, which must then be given) or of time and
// acceleration (dt from the times, which must be evenly spaced); `dt` is unused with times.
read_result read_columns(std::string_view bytes, const std::string& path, std::optional<double> dt);

}  // namespace spectra::records
