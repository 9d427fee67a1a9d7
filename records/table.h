// The reader of the interactive program's accelerogram tables, as records.
#pragma once

#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Reads the 21 records of the table in `bytes` (the file `path`), each named `path#label` or
// `path#k`; for now returns the error "table format: not available here".
read_result read_table_records(std::string_view bytes, const std::string& path);

}  // namespace spectra::records
