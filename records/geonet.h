// The reader of GeoNet's strong-motion files (GNS Science), volumes 1 and 2 (.V1A, .V2A).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/units.h"
#include "records/record.h"

namespace spectra::records {

// Says whether `bytes` opens as a GeoNet file: `accelerogram` in line 1, then after 16 text lines
// four lines of ten integers; sets `why` when it does not.
bool is_geonet(std::string_view bytes, std::string& why);

// Returns the unit of every GeoNet file's accelerations, mm/s2, as the description gives it.
std::optional<base::unit> geonet_head_unit(std::string_view head);

// Reads the GeoNet file in `bytes` (the file `path`): for each of its components 16 text lines,
// 40 integers (10I8), 60 reals (10F8), then the acceleration, velocity and displacement values,
// as many as integers 34, 35 and 36 say. The accelerations, in mm/s2, become records named
// `path#COMPONENT` by line 13 (`Component N28W`, `Component Up`) when the file holds more than one.
read_result read_geonet(std::string_view bytes, const std::string& path,
                        precision p = precision::double_precision);

}  // namespace spectra::records
