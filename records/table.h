// The reader of the interactive program's accelerogram tables, as records.
#pragma once

#include <string>
#include <string_view>

#include "records/record.h"

namespace spectra::records {

// Reads the 21 records of the table in `bytes` (the file `path`) with the interactive program's
// reader, without its row limit: each record is named `path#label`, or `path#k` (its column, from
// 1) where its label is missing or repeated. In single precision its samples and dt are the
// reader's single values (dt = time(2) - time(1)); in double the same syntax is read with every
// number kept in double, dt is the time column's mean step and the times must be even. The rows
// are read on up to `threads` threads (0: every processor the process may use), the same values
// on any number.
read_result read_table_records(std::string_view bytes, const std::string& path,
                               precision p = precision::single, int threads = 0);

// Says whether `bytes` are a table: 22 labels, then a row of 22 numbers; else sets `why`.
bool is_table(std::string_view bytes, std::string& why);

}  // namespace spectra::records
