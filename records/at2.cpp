// The reader of PEER NGA .AT2 acceleration records.
#include "records/at2.h"

#include <charconv>
#include <cmath>
#include <new>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;
using detail::line_text;
using detail::number_status;

constexpr std::string_view value_separators = " \t\r";
constexpr long header_lines = 4;

read_result failed(const std::string& path, long line, std::string what) {
  return {{}, read_error{path, line, std::move(what)}};
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Returns the token from `i` on, up to a blank or a comma.
std::string_view token_at(std::string_view s, std::size_t i) {
  // A plain loop: find_first_of searches its set for every character, too slow for the values.
  std::size_t end = i;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != ',') ++end;
  return s.substr(i, end - i);
}

bool parse_count(std::string_view s, long& n) {
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, n);
  return r.ec == std::errc() && r.ptr == end && !s.empty();
}

bool parse_interval(std::string_view s, double& dt) {
  return detail::parse_number(s, dt) == number_status::ok;
}

// Returns the value after `key` and its `=` from `from` on, or an empty view.
std::string_view keyed_value(std::string_view line, std::string_view key, std::size_t from) {
  const std::size_t k = detail::find_nocase(line, key, from);
  if (k == std::string_view::npos) return {};
  std::size_t i = skip_blanks(line, k + key.size());
  if (i >= line.size() || line[i] != '=') return {};
  return token_at(line, skip_blanks(line, i + 1));
}

bool is_value_separator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Appends the values of `line` when each is a plain decimal that read_decimal takes and at most
// `room` of them; returns false, appending nothing, for any other line. Faster than a field at a
// time, and the same values.
bool read_plain_line(std::string_view line, std::vector<double>& acc, std::size_t room,
                     bool single) {
  double values[64];
  std::size_t n = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    while (p != end && is_value_separator(*p)) ++p;
    if (p == end) break;
    if (n == std::size(values) || n == room) return false;
    p = detail::read_decimal(p, end, values[n]);
    if (p == nullptr || (p != end && !is_value_separator(*p))) return false;
    // A value beyond single precision is refused field by field, with its text.
    if (!detail::fits(values[n], single)) return false;
    ++n;
  }
  acc.insert(acc.end(), values, values + n);
  return true;
}

// Returns the word from `i` on, up to a blank, a comma or the end of the line.
std::string_view word_at(std::string_view s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != ',' && s[end] != '\r')
    ++end;
  return s.substr(i, end - i);
}

// Returns the refusal of a header that names no unit we know.
std::string unit_refusal(std::string_view text) {
  const std::string known = detail::concat({"one of ", base::unit_names, "; give it with -u"});
  if (text.empty()) return detail::concat({"line 3 names no unit (", known, ")"});
  return detail::concat({"unit '", text, "' in the header is not ", known});
}

std::string kind_refusal(std::string_view kind, std::string_view where) {
  return detail::concat({"a ", kind, " file (", where, "), not an acceleration record"});
}

}  // namespace

bool is_at2(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  bool words = false;
  for (int i = 0; i < 4; ++i) {
    if (!lines.next()) {
      why = concat(
          {"it ends at line ", std::to_string(lines.number()), ", within the four header lines"});
      return false;
    }
    if (parse_npts_dt(lines.text())) {
      if (!words) why = concat({"no header of words above the NPTS line, ", line_text(i + 1)});
      return words;
    }
    // A header of words before the NPTS line, as PEER's title and station lines are.
    if (lines.text().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
        std::string_view::npos) {
      words = true;
    }
  }
  why = "line 4 has no NPTS and DT";
  return false;
}

std::optional<at2_size> parse_npts_dt(std::string_view line) {
  const std::size_t k = detail::find_nocase(line, "NPTS");
  if (k == std::string_view::npos) return std::nullopt;
  at2_size size;
  const std::size_t after = skip_blanks(line, k + 4);
  if (after < line.size() && line[after] == '=') {
    const std::string_view n = keyed_value(line, "NPTS", k);
    const std::string_view dt = keyed_value(line, "DT", after);
    if (!parse_count(n, size.npts) || !parse_interval(dt, size.dt)) return std::nullopt;
    return size;
  }
  // The older spelling: the two numbers first, then the words naming them.
  if (detail::find_nocase(line, "DT", k + 4) == std::string_view::npos) return std::nullopt;
  const std::string_view front = line.substr(0, k);
  int fields = 0;
  bool ok = true;
  detail::for_each_field(front, " \t,", [&](std::string_view f) {
    ++fields;
    if (fields == 1) ok = parse_count(f, size.npts);
    if (fields == 2) ok = parse_interval(f, size.dt);
    return ok && fields <= 2;
  });
  if (!ok || fields != 2) return std::nullopt;
  return size;
}

header_unit parse_unit_line(std::string_view line) {
  const std::size_t k = detail::find_nocase(line, "UNITS");
  if (k != std::string_view::npos) {
    std::size_t i = skip_blanks(line, k + 5);
    if (detail::find_nocase(line.substr(i, 2), "OF") == 0) {
      i = skip_blanks(line, i + 2);
    } else if (i < line.size() && line[i] == ':') {
      i = skip_blanks(line, i + 1);
    }
    const std::string_view text = word_at(line, i);
    if (!text.empty()) return {base::parse_header_unit(text), text};
  }
  header_unit found;
  detail::for_each_field(line, " \t\r,", [&](std::string_view word) {
    found.unit = base::parse_header_unit(word);
    if (found.unit) found.text = word;
    return !found.unit;
  });
  return found;
}

std::optional<base::unit> at2_head_unit(std::string_view head) {
  detail::line_reader lines(head);
  for (int i = 0; i < 3 && lines.next(); ++i) {
    if (i == 2) return parse_unit_line(lines.text()).unit;
  }
  return std::nullopt;
}

read_result read_at2(std::string_view bytes, const std::string& path,
                     std::optional<base::unit> unstated, precision p) try {
  const bool single = p == precision::single;
  if (detail::ends_with_nocase(path, ".VT2"))
    return failed(path, 0, kind_refusal("velocity", "name ends .VT2"));
  if (detail::ends_with_nocase(path, ".DT2")) {
    return failed(path, 0, kind_refusal("displacement", "name ends .DT2"));
  }
  detail::line_reader lines(bytes);
  std::string_view header[header_lines];
  for (long i = 0; i < header_lines; ++i) {
    if (!lines.next()) {
      return failed(path, lines.number(), "the file ends within the four header lines");
    }
    header[i] = lines.text();
  }
  if (detail::contains_nocase(header[2], "VELOCITY")) {
    return failed(path, 3, kind_refusal("velocity", "VELOCITY in line 3"));
  }
  if (detail::contains_nocase(header[2], "DISPLACEMENT")) {
    return failed(path, 3, kind_refusal("displacement", "DISPLACEMENT in line 3"));
  }
  const header_unit unit = parse_unit_line(header[2]);
  if (!unit.unit && !unstated) return failed(path, 3, unit_refusal(unit.text));
  const std::optional<at2_size> size = parse_npts_dt(header[3]);
  if (!size) return failed(path, 4, "no NPTS and DT in line 4");
  if (size->npts <= 0) return failed(path, 4, "NPTS must be positive");
  if (!(size->dt > 0.0) || !std::isfinite(size->dt)) return failed(path, 4, "DT must be positive");

  record r;
  r.name = path;
  r.dt = size->dt;
  r.unit = unit.unit;
  const auto npts = static_cast<std::size_t>(size->npts);
  // A wrong NPTS must not reserve more than the values the bytes could hold.
  r.acc.reserve(std::min(npts, bytes.size() / 2 + 1));
  long last_value_line = header_lines;
  long surplus_line = 0;
  std::size_t surplus = 0;
  std::optional<read_error> error;
  while (lines.next()) {
    const long line = lines.number();
    const std::size_t before = r.acc.size();
    if (read_plain_line(lines.text(), r.acc, npts - before, single)) {
      if (r.acc.size() != before) last_value_line = line;
      continue;
    }
    detail::for_each_field(lines.text(), value_separators, [&](std::string_view field) {
      last_value_line = line;
      if (r.acc.size() == npts) {
        // Counted only: the message gives the file's count.
        if (surplus_line == 0) surplus_line = line;
        ++surplus;
        return true;
      }
      double x = 0.0;
      if (std::optional<std::string> why = detail::read_sample(field, single, x)) {
        error = read_error{path, line, std::move(*why)};
        return false;
      }
      r.acc.push_back(x);
      return true;
    });
    if (error) return {{}, std::move(error)};
  }
  if (r.acc.size() != npts || surplus != 0) {
    const std::string what =
        detail::concat({"NPTS says ", std::to_string(npts), " values, the file holds ",
                        std::to_string(r.acc.size() + surplus)});
    return failed(path, surplus != 0 ? surplus_line : last_value_line, what);
  }
  read_result result;
  result.records.push_back(std::move(r));
  return result;
} catch (const std::bad_alloc&) {
  return failed(path, 0, "out of memory");
}

}  // namespace spectra::records
