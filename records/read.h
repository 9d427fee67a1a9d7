// Reading the records of one file in any supported format.
#pragma once

#include <optional>
#include <string>

#include "records/file.h"
#include "records/formats.h"
#include "records/record.h"

namespace spectra::records {

// Reads the records of the file `path` in format `f` (detected by content when nullptr);
// `dt` gives the sampling interval of one-column files, `unstated` the unit of records whose file
// states none (see read_at2), `p` the precision the records are for: a table's numbers are kept
// in it, and in single a value beyond its range is refused on its line. Never throws: errors come
// back as values.
read_result read_file(const std::string& path, const format_entry* f, std::optional<double> dt,
                      std::optional<base::unit> unstated = std::nullopt,
                      precision p = precision::double_precision);

// Reads as above, the file's bytes into `buffer`, so that a thread reading file after file reuses
// its memory.
read_result read_file(const std::string& path, const format_entry* f, std::optional<double> dt,
                      file_buffer& buffer, std::optional<base::unit> unstated = std::nullopt,
                      precision p = precision::double_precision);

// Reads as above, with what the reader is given besides the bytes in `o`.
read_result read_file(const std::string& path, const format_entry* f, file_buffer& buffer,
                      const read_options& o);

}  // namespace spectra::records
