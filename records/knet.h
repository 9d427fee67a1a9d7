// The reader of NIED's K-NET and KiK-net ASCII records.
#pragma once

#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` are a K-NET or KiK-net ASCII file: its first line starts "Origin Time";
// else sets `why`.
bool is_knet(std::string_view bytes, std::string& why);

// Reads the K-NET or KiK-net ASCII record in `bytes` (the file `path`): 17 header lines, then
// counts, eight a line. Each count times the header's scale factor, less the mean of the record,
// is the acceleration in gal; the header's direction gives the channel (NS, EW, UD; KiK-net's
// numbered channels NS1 to UD2).
read_result read_knet(std::string_view bytes, const std::string& path,
                      precision p = precision::double_precision);

}  // namespace spectra::records
