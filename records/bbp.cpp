// The reader of SCEC Broadband Platform time histories (.bbp).
#include "records/bbp.h"

#include <array>
#include <new>

#include "records/columns.h"
#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;

constexpr std::string_view separators = " \t\r,";
constexpr std::size_t columns = 4;  // time, N, E, U

bool is_comment(std::string_view line) {
  const std::size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && (line[i] == '#' || line[i] == '%');
}

// What a comment line says of the quantity and unit of the columns.
struct stated {
  std::optional<base::unit> unit;  // an acceleration's unit
  std::string_view other;          // a velocity's or displacement's unit, as written
};

// Returns what `text` names: an acceleration unit (cm/s/s, m/s^2, g, ...), or a velocity's or a
// displacement's (cm/s, cm), or neither.
stated unit_named(std::string_view text) {
  if (std::optional<base::unit> u = base::parse_header_unit(text)) return {u, {}};
  for (const std::string_view length : {"m", "cm", "mm"}) {
    if (detail::find_nocase(text, length) == 0 &&
        (text.size() == length.size() ||
         (text.size() == length.size() + 2 && detail::find_nocase(text, "/s") == length.size()) ||
         (text.size() == length.size() + 4 &&
          detail::find_nocase(text, "/sec") == length.size()))) {
      return {std::nullopt, text};
    }
  }
  return {};
}

// Says whether `word`, the one before a parenthesised unit, labels a column of motion ("N-S",
// "acceleration"): the platform's headers also give site values in parentheses ("Vs30 (m/s)").
bool labels_motion(std::string_view word) {
  for (const std::string_view label :
       {"N-S", "E-W", "U-D", "NS", "EW", "UD", "UP", "N", "E", "Z", "north", "east", "vertical",
        "acceleration", "velocity", "displacement"}) {
    if (word.size() == label.size() && detail::find_nocase(word, label) == 0) return true;
  }
  return false;
}

// Returns the word that ends at `end` of `line`, the blanks before `end` skipped.
std::string_view word_before(std::string_view line, std::size_t end) {
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  std::size_t begin = end;
  while (begin > 0 && line[begin - 1] != ' ' && line[begin - 1] != '\t') --begin;
  return line.substr(begin, end - begin);
}

// Reads the unit a comment line states: after "units=", or in the parentheses after the label of
// a column of motion ("N-S(cm/s/s)", "North-south acceleration (cm/s/s)").
stated comment_unit(std::string_view line) {
  if (const std::size_t k = detail::find_nocase(line, "units="); k != std::string_view::npos) {
    std::string_view rest = line.substr(k + 6);
    const std::size_t b = rest.find_first_not_of(" \t");
    if (b != std::string_view::npos) {
      rest = rest.substr(b);
      return unit_named(rest.substr(0, rest.find_first_of(" \t,)")));
    }
  }
  stated found;
  for (std::size_t open = line.find('('); open != std::string_view::npos;
       open = line.find('(', open + 1)) {
    const std::size_t close = line.find(')', open);
    if (close == std::string_view::npos) break;
    if (!labels_motion(word_before(line, open))) continue;
    const stated s = unit_named(line.substr(open + 1, close - open - 1));
    if (s.unit || !s.other.empty()) return s;
  }
  return found;
}

// The unit of the comments of `bytes` up to the first row, with the line that states it.
struct comments_unit {
  stated what;
  long line = 0;       // where it is stated
  long last_line = 0;  // the last comment line before the rows
};

comments_unit unit_of_comments(std::string_view bytes) {
  detail::line_reader lines(bytes);
  comments_unit c;
  while (lines.next()) {
    const std::string_view text = lines.text();
    if (detail::is_blank(text)) continue;
    if (!is_comment(text)) break;
    c.last_line = lines.number();
    if (c.line != 0) continue;
    const stated s = comment_unit(text);
    if (s.unit || !s.other.empty()) {
      c.what = s;
      c.line = lines.number();
    }
  }
  return c;
}

}  // namespace

bool is_bbp(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  bool comments = false;
  while (lines.next()) {
    const std::string_view text = lines.text();
    if (detail::is_blank(text)) continue;
    if (is_comment(text)) {
      comments = true;
      continue;
    }
    if (!comments) {
      why = concat({"no comment line (# or %) above line ", std::to_string(lines.number())});
      return false;
    }
    std::size_t n = 0;
    double x = 0.0;
    const bool numbers = detail::for_each_field(text, separators, [&](std::string_view f) {
      ++n;
      return detail::parse_number(f, x) == detail::number_status::ok;
    });
    if (numbers && n == columns) return true;
    why = concat({detail::line_text(lines.number()), " is no row of time and three components"});
    return false;
  }
  why = "no row of numbers";
  return false;
}

std::optional<base::unit> bbp_head_unit(std::string_view head) {
  return unit_of_comments(head).what.unit;
}

read_result read_bbp(std::string_view bytes, const std::string& path,
                     std::optional<base::unit> unstated, precision p) try {
  const comments_unit unit = unit_of_comments(bytes);
  if (!unit.what.other.empty()) {
    const bool velocity = unit.what.other.find('/') != std::string_view::npos;
    return read_failure(path, unit.line,
                        concat({"a ", velocity ? "velocity" : "displacement", " file (",
                                unit.what.other, "), not an acceleration record"}));
  }
  if (!unit.what.unit && !unstated) {
    return read_failure(
        path, unit.last_line == 0 ? 1 : unit.last_line,
        concat({"the comments state no unit (one of ", base::unit_names, "); give it with -u"}));
  }
  static constexpr std::array<std::string_view, 3> names = {"N", "E", "UP"};
  std::array<record, 3> r;
  row_times times;
  const bool single = p == precision::single;
  detail::line_reader lines(bytes);
  std::optional<read_error> error;
  while (lines.next()) {
    const std::string_view text = lines.text();
    const long line = lines.number();
    if (detail::is_blank(text) || is_comment(text)) continue;
    std::size_t k = 0;
    detail::for_each_field(text, separators, [&](std::string_view f) {
      if (k == columns) {
        error = read_error{path, line, "more than 4 columns; expected time, N-S, E-W and U-D"};
        return false;
      }
      double x = 0.0;
      if (std::optional<std::string> why = detail::read_sample(f, single, x)) {
        error = read_error{path, line, std::move(*why)};
        return false;
      }
      if (k == 0) {
        times.t.push_back(x);
        times.line.push_back(line);
        times.text.push_back(f);
      } else {
        r[k - 1].acc.push_back(x);
      }
      ++k;
      return true;
    });
    if (!error && k != columns) {
      error = read_error{
          path, line,
          concat({detail::count_text(k, "column"), "; expected time, N-S, E-W and U-D"})};
    }
    if (error) return {{}, std::move(error)};
  }
  if (times.t.empty()) return read_failure(path, 0, "no rows of time and three components");
  double dt = 0.0;
  if (std::optional<read_error> e = step_of_times(times, path, dt)) return {{}, std::move(e)};
  read_result result;
  for (std::size_t c = 0; c < r.size(); ++c) {
    r[c].name = concat({path, "#", names[c]});
    r[c].dt = dt;
    r[c].unit = unit.what.unit;
    r[c].channel = std::string(names[c]);
    r[c].direction = c == 2 ? component::vertical : component::horizontal;
    result.records.push_back(std::move(r[c]));
  }
  return result;
} catch (const std::bad_alloc&) {
  return read_failure(path, 0, "out of memory");
}

}  // namespace spectra::records
