// The reader of the interactive program's accelerogram tables, as records: a stand-in until the
// table read is callable from here.
#include "records/table.h"

namespace spectra::records {

read_result read_table_records(std::string_view /*bytes*/, const std::string& path) {
  return {{}, read_error{path, 0, "table format: not available here"}};
}

}  // namespace spectra::records
