// Reading the records of one file in any supported format.
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace spectra::records {

// Reads the records of the file `path` in format `f` (detected by content when automatic);
// `dt` gives the sampling interval of one-column files. Never throws: errors come back as values.
read_result read_file(const std::string& path, format f, std::optional<double> dt);

}  // namespace spectra::records
