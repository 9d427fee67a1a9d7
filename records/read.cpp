// Reading the records of one file in any supported format.
#include "records/read.h"

#include <new>

#include "records/at2.h"
#include "records/columns.h"
#include "records/detect.h"
#include "records/file.h"
#include "records/table.h"

namespace spectra::records {

read_result read_file(const std::string& path, format f, std::optional<double> dt) try {
  file_bytes file = read_bytes(path);
  if (file.error) return {{}, std::move(file.error)};
  if (f == format::automatic) f = detect(file.bytes);
  switch (f) {
    case format::at2:
      return read_at2(file.bytes, path);
    case format::table:
      return read_table_records(file.bytes, path);
    case format::columns:
      return read_columns(file.bytes, path, dt);
    case format::automatic:
      break;
  }
  return {{}, read_error{path, 0, "unknown format"}};
} catch (const std::bad_alloc&) {
  return {{}, read_error{path, 0, "out of memory"}};
}

}  // namespace spectra::records
