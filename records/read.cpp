// Reading the records of one file in any supported format.
#include "records/read.h"

#include <cmath>
#include <new>

#include "records/at2.h"
#include "records/columns.h"
#include "records/detect.h"
#include "records/file.h"
#include "records/table.h"
#include "records/text.h"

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
  std::string why;
  if (f == format::automatic) f = detect(bytes, why);
  // A file that gives its own interval keeps it; one other than the interval given is said.
  const auto own_dt = [&](read_result r, const char* whose) {
    if (dt && !r.records.empty() && std::fabs(r.records[0].dt - *dt) > 1e-6 * *dt) {
      r.notes.push_back(path + ": " + whose + " " + detail::number_text(r.records[0].dt) +
                        " s is used, not the sampling interval given");
    }
    return r;
  };
  switch (f) {
    case format::at2:
      return own_dt(read_at2(bytes, path, unstated, p), "its header's DT of");
    case format::table:
      return own_dt(read_table_records(bytes, path, p), "its time column's step of");
    case format::columns:
      return read_columns(bytes, path, dt, p);
    case format::automatic:
      break;
  }
  return {
      {},
      read_error{path, 0,
                 "unknown format (" + why + "); name the format with -f at2, table or columns"}};
} catch (const std::bad_alloc&) {
  return {{}, read_error{path, 0, "out of memory"}};
}

}  // namespace spectra::records
