// Reading the records of one file in any supported format.
#include "records/read.h"

#include <cmath>
#include <new>

#include "records/detect.h"
#include "records/file.h"
#include "records/text.h"

namespace spectra::records {

read_result read_file(const std::string& path, const format_entry* f, std::optional<double> dt,
                      std::optional<base::unit> unstated, precision p) {
  // The buffer lives only for this call; a caller reading many files passes its own to the
  // overload below so that its memory is reused.
  file_buffer buffer;
  return read_file(path, f, dt, buffer, unstated, p);
}

read_result read_file(const std::string& path, const format_entry* f, std::optional<double> dt,
                      file_buffer& buffer, std::optional<base::unit> unstated, precision p) {
  // Gathers dt, unstated and p into read_options, leaving threads at 0 (every processor the
  // process may use).
  return read_file(path, f, buffer, {dt, unstated, p});
}

read_result read_file(const std::string& path, const format_entry* f, file_buffer& buffer,
                      const read_options& o) try {
  const std::optional<double>& dt = o.dt;
  // A file that cannot be read returns its error with no records, before detection or any reader
  // sees the bytes.
  if (std::optional<read_error> error = buffer.read(path)) return {{}, std::move(error)};
  const std::string_view bytes = buffer.text();
  std::string why;
  if (f == nullptr) f = detect(bytes, why);
  if (f == nullptr) {
    return {{},
            read_error{path, 0,
                       "unknown format (" + why + "); name the format with -f " +
                           format_names(", ", " or ")}};
  }
  // Only the first record's interval is compared, relatively: with --dt 0.01 a header interval off
  // by more than 1e-8 s gets a note.
  read_result r = f->read(bytes, path, o);
  // A file that gives its own interval keeps it; one other than the interval given is said.
  if (!f->own_dt.empty() && dt && !r.records.empty() &&
      std::fabs(r.records[0].dt - *dt) > 1e-6 * *dt) {
    r.notes.push_back(
        detail::concat({path, ": ", f->own_dt, " ", detail::number_text(r.records[0].dt),
                        " s is used, not the sampling interval given"}));
  }
  return r;
} catch (const std::bad_alloc&) {
  // Allocation failure in detection or the reader comes back as an error tied to no line.
  return {{}, read_error{path, 0, "out of memory"}};
}

}  // namespace spectra::records
