// Reading the records of one file in any supported format.
#include "records/read.h"

#include <new>

#include "records/at2.h"
#include "records/columns.h"
#include "records/detect.h"
#include "records/file.h"
#include "records/table.h"

namespace spectra::records {

read_result read_file(const std::string& path, format f, std::optional<double> dt,
                      std::optional<base::unit> unstated, precision p) {
  file_buffer buffer;
  return read_file(path, f, dt, buffer, unstated, p);
}

read_result read_file(const std::string& path, format f, std::optional<double> dt,
                      file_buffer& buffer, std::optional<base::unit> unstated, precision p) try {
  if (std::optional<read_error> error = buffer.read(path)) return {{}, std::move(error)};
  const std::string_view bytes = buffer.text();
  if (f == format::automatic) f = detect(bytes);
  switch (f) {
    case format::at2:
      return read_at2(bytes, path, unstated);
    case format::table:
      return read_table_records(bytes, path, p);
    case format::columns:
      return read_columns(bytes, path, dt);
    case format::automatic:
      break;
  }
  return {{}, read_error{path, 0, "unknown format"}};
} catch (const std::bad_alloc&) {
  return {{}, read_error{path, 0, "out of memory"}};
}

}  // namespace spectra::records
