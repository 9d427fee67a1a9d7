// The reader of ESM and ITACA ASCII records (INGV's DYNA header).
#include "records/esm.h"

#include <charconv>
#include <cmath>
#include <new>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;

// Says whether `c` may be in a header key: upper-case letters, digits and _ / ^ (VS30_M/S,
// PGA_CM/S^2).
bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '^';
}

// Returns the length of the `KEY:` that starts `line`, colon included, or 0.
std::size_t key_length(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && key_char(line[n])) ++n;
  return n > 0 && n < line.size() && line[n] == ':' && line[0] >= 'A' && line[0] <= 'Z' ? n + 1 : 0;
}

std::string_view trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// One header field: its value and its line.
struct field {
  std::string_view value;
  long line = 0;
};

// The header fields the reader takes, as the DYNA header names them.
struct header {
  field units, interval, ndata, stream, data_type;
  long last_line = 0;  // the header's last line
};

// Reads the header lines at the start of `lines`; stops before the first line that is no
// `KEY: value` (the first value), which `lines` then holds.
header read_header(detail::line_reader& lines, bool& more) {
  header h;
  more = false;
  while (lines.next()) {
    std::string_view text = lines.text();
    std::size_t k = key_length(text);
    if (k == 0) {
      more = true;
      return h;
    }
    h.last_line = lines.number();
    // ESM 3.0 writes two fields on one line: the second key stands where the first's value would.
    for (std::size_t next; (next = key_length(trimmed(text.substr(k)))) != 0;) {
      const std::string_view rest = trimmed(text.substr(k));
      const std::string_view key = text.substr(0, k - 1);
      if (key == "UNITS" || key == "SAMPLING_INTERVAL_S" || key == "NDATA" || key == "STREAM" ||
          key == "DATA_TYPE") {
        break;  // a value of these is never a key
      }
      text = rest;
      k = next;
    }
    const std::string_view key = text.substr(0, k - 1);
    const field f{trimmed(text.substr(k)), lines.number()};
    if (key == "UNITS") h.units = f;
    if (key == "SAMPLING_INTERVAL_S") h.interval = f;
    if (key == "NDATA") h.ndata = f;
    if (key == "STREAM") h.stream = f;
    if (key == "DATA_TYPE") h.data_type = f;
  }
  return h;
}

// The component a stream code's last letter names: Z vertical; N, E, 1, 2 horizontal.
component component_of(std::string_view stream) {
  if (stream.empty()) return component::unknown;
  const char c = stream.back();
  if (c == 'Z' || c == 'z') return component::vertical;
  if (std::string_view("NEne12").find(c) != std::string_view::npos) return component::horizontal;
  return component::unknown;
}

}  // namespace

bool is_esm(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (lines.next() && lines.text().starts_with("EVENT_NAME:")) return true;
  why = "line 1 does not start with 'EVENT_NAME:'";
  return false;
}

std::optional<base::unit> esm_head_unit(std::string_view head) {
  detail::line_reader lines(head);
  bool more = false;
  return base::parse_header_unit(read_header(lines, more).units.value);
}

read_result read_esm(std::string_view bytes, const std::string& path, precision p) try {
  detail::line_reader lines(bytes);
  bool more = false;
  const header h = read_header(lines, more);
  const long end = h.last_line;
  const auto missing = [&](std::string_view key) {
    return read_failure(path, end, concat({"no ", key, " in the header"}));
  };
  if (end == 0) return read_failure(path, 1, "no header line of the form KEY: value");
  // Without DATA_TYPE, as some ITACA files are, UNITS alone tells an acceleration.
  if (h.data_type.line != 0 && h.data_type.value != "ACCELERATION") {
    return read_failure(path, h.data_type.line,
                        concat({"DATA_TYPE ", h.data_type.value, ", not ACCELERATION"}));
  }
  if (h.units.line == 0) return missing("UNITS");
  const std::optional<base::unit> unit = base::parse_header_unit(h.units.value);
  if (!unit) {
    return read_failure(
        path, h.units.line,
        concat({"UNITS '", h.units.value, "' is not an acceleration's (", base::unit_names, ")"}));
  }
  if (h.interval.line == 0) return missing("SAMPLING_INTERVAL_S");
  double dt = 0.0;
  if (detail::parse_number(h.interval.value, dt) != detail::number_status::ok || !(dt > 0.0) ||
      !std::isfinite(dt)) {
    return read_failure(path, h.interval.line,
                        concat({"SAMPLING_INTERVAL_S '", h.interval.value, "' is not above 0 s"}));
  }
  if (h.ndata.line == 0) return missing("NDATA");
  long ndata = 0;
  const char* const nd_end = h.ndata.value.data() + h.ndata.value.size();
  const auto nd = std::from_chars(h.ndata.value.data(), nd_end, ndata);
  if (nd.ec != std::errc() || nd.ptr != nd_end || ndata <= 0) {
    return read_failure(path, h.ndata.line,
                        concat({"NDATA '", h.ndata.value, "' is not a count above 0"}));
  }

  record r;
  r.name = path;
  r.dt = dt;
  r.unit = unit;
  r.channel = std::string(h.stream.value);
  r.direction = component_of(h.stream.value);
  const auto n = static_cast<std::size_t>(ndata);
  r.acc.reserve(std::min(n, bytes.size() / 2 + 1));
  long last = end;
  std::optional<read_error> error;
  // `lines` stands on the first value's line, when there is one.
  for (bool on = more; on; on = lines.next()) {
    const long line = lines.number();
    detail::for_each_field(lines.text(), " \t", [&](std::string_view f) {
      last = line;
      double x = 0.0;
      if (r.acc.size() == n) {
        error = read_error{path, line,
                           concat({"NDATA says ", std::to_string(n), " values, and more follow"})};
        return false;
      }
      if (std::optional<std::string> why = detail::read_sample(f, p == precision::single, x)) {
        error = read_error{path, line, std::move(*why)};
        return false;
      }
      r.acc.push_back(x);
      return true;
    });
    if (error) return {{}, std::move(error)};
  }
  if (r.acc.size() != n) {
    return read_failure(path, last,
                        concat({"NDATA says ", std::to_string(n), " values, the file holds ",
                                std::to_string(r.acc.size())}));
  }
  read_result result;
  result.records.push_back(std::move(r));
  return result;
} catch (const std::bad_alloc&) {
  return read_failure(path, 0, "out of memory");
}

}  // namespace spectra::records
