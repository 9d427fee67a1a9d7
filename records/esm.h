// The reader of ESM and ITACA ASCII records (INGV's DYNA header).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/units.h"
#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` are an ESM or ITACA ASCII file: `KEY: value` header lines, the first
// EVENT_NAME; else sets `why`.
bool is_esm(std::string_view bytes, std::string& why);

// Returns the unit that the UNITS line of the ESM header in `head` names, when we know it.
std::optional<base::unit> esm_head_unit(std::string_view head);

// Reads the ESM or ITACA record in `bytes` (the file `path`): a header of `KEY: value` lines
// (two may share a line, as ESM 3.0 writes "DATABASE_VERSION: HEADER_FORMAT: DYNA 1.2"), then
// NDATA values, one a line, sampled at SAMPLING_INTERVAL_S, in UNITS; STREAM names the channel.
// A velocity, displacement or spectrum file is refused on its DATA_TYPE line.
read_result read_esm(std::string_view bytes, const std::string& path,
                     precision p = precision::double_precision);

}  // namespace spectra::records
