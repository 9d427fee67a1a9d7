// The reader of the California Strong Motion Instrumentation Program's processed volume 2 files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` opens as a CSMIP volume 2 file: `Corrected accelerogram` at the start of
// line 1 and the acceleration's data line at line 46; sets `why` when it does not.
bool is_csmip(std::string_view bytes, std::string& why);

// Returns the unit that the first acceleration's data line in `head` names, or nothing.
std::optional<base::unit> csmip_head_unit(std::string_view head);

// Reads the CSMIP volume 2 file in `bytes` (the file `path`): for each channel 25 text lines, 100
// integers, 100 reals, then acceleration, velocity and displacement, each after its data line, and
// the `/&` line. The accelerations become records, named `path#N` by the channel number of line 1
// (`Chan  1:  90 Deg`) when the file holds more than one channel.
read_result read_csmip(std::string_view bytes, const std::string& path,
                       precision p = precision::double_precision);

}  // namespace spectra::records
