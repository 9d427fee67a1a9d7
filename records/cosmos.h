// The reader of COSMOS strong-motion files, volumes 1 and 2 (.V1, .V2, .v1c, .v2c and the like).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` opens as a COSMOS file: `(Format v` in line 1, and the integer-header line
// where line 1's count of text lines puts it; sets `why` when it does not.
bool is_cosmos(std::string_view bytes, std::string& why);

// Returns the unit that Int(3) of the first channel in `head` names, or nothing.
std::optional<base::unit> cosmos_head_unit(std::string_view head);

// Reads the COSMOS file in `bytes` (the file `path`): for each channel a text header, integer and
// real headers, comment lines and data blocks. Acceleration channels become records, named
// `path#N` by their station channel number when the file holds more than one; the velocity and
// displacement blocks of a volume 2 file are passed over; a file of no acceleration is refused.
read_result read_cosmos(std::string_view bytes, const std::string& path,
                        precision p = precision::double_precision);

}  // namespace spectra::records
