// The reader of SCEC Broadband Platform time histories (.bbp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/units.h"
#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` are a BBP file: comment lines (# or %), then rows of four numbers; else
// sets `why`.
bool is_bbp(std::string_view bytes, std::string& why);

// Returns the unit that the comments of the BBP file `head` state, when we know it.
std::optional<base::unit> bbp_head_unit(std::string_view head);

// Reads the BBP file in `bytes` (the file `path`): comment lines starting with # or %, then rows
// of time, north-south, east-west and up-down. Gives the records `path#N`, `path#E` and
// `path#UP`, dt from the time column. The unit is the one the comments state (`units=` or the
// columns' labels, "N-S(cm/s/s)"), else `unstated` (then the records state none); a file with
// neither is refused, and so is a velocity or displacement file.
read_result read_bbp(std::string_view bytes, const std::string& path,
                     std::optional<base::unit> unstated = std::nullopt,
                     precision p = precision::double_precision);

}  // namespace spectra::records
