// The reader of one- and two-column text records.
#include "records/columns.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::number_status;

constexpr std::string_view separators = " \t\r,;";

read_result failed(const std::string& path, long line, std::string what) {
  return {{}, read_error{path, line, std::move(what)}};
}

bool is_comment(std::string_view line) {
  const std::size_t i = line.find_first_not_of(" \t");
  return i != std::string_view::npos && line[i] == '#';
}

bool all_numeric(std::string_view line) {
  double x = 0.0;
  return detail::for_each_field(line, separators, [&](std::string_view f) {
    return detail::parse_number(f, x) == number_status::ok;
  });
}

// Formats the expected time with the decimals of the time as printed and two more, trailing zeros
// dropped, so that it reads beside the file's text.
std::string expected_text(double t, std::string_view printed) {
  char buf[64];
  const std::size_t point = printed.find('.');
  if (printed.find_first_of("eE") != std::string_view::npos || point == std::string_view::npos) {
    std::snprintf(buf, sizeof buf, "%.9g", t);
    return buf;
  }
  const int decimals = static_cast<int>(printed.size() - point - 1) + 2;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, t);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string columns_text(std::size_t n) {
  return detail::concat({std::to_string(n), n == 1 ? " column" : " columns"});
}

struct row_times {
  std::vector<double> t;
  std::vector<long> line;
  std::vector<std::string_view> text;
};

}  // namespace

read_result read_columns(std::string_view bytes, const std::string& path,
                         std::optional<double> dt) try {
  detail::line_reader lines(bytes);
  record r;
  r.name = path;
  row_times times;
  std::size_t columns = 0;
  bool first = true;
  while (lines.next()) {
    const std::string_view text = lines.text();
    const long line = lines.number();
    if (detail::is_blank(text) || is_comment(text)) continue;
    // Only the first line that is neither blank nor a comment may be a header.
    if (first) {
      first = false;
      if (!all_numeric(text)) continue;
    }
    const std::size_t n = detail::count_fields(text, separators);
    if (columns == 0) {
      if (n > 2) {
        return failed(
            path, line,
            detail::concat(
                {std::to_string(n), " columns; expected acceleration, or time and acceleration"}));
      }
      columns = n;
    } else if (n != columns) {
      return failed(path, line,
                    detail::concat({columns_text(n), " in this row, ", std::to_string(columns),
                                    " in the first"}));
    }
    std::optional<read_error> error;
    std::size_t k = 0;
    detail::for_each_field(text, separators, [&](std::string_view field) {
      double x = 0.0;
      const number_status s = detail::parse_number(field, x);
      if (s != number_status::ok) {
        error = read_error{path, line, detail::number_message(s, field)};
        return false;
      }
      if (columns == 2 && k == 0) {
        times.t.push_back(x);
        times.line.push_back(line);
        times.text.push_back(field);
      } else {
        r.acc.push_back(x);
      }
      ++k;
      return true;
    });
    if (error) return {{}, std::move(error)};
  }
  if (r.acc.empty()) return failed(path, 0, "no values");

  if (columns == 1) {
    if (!dt) return failed(path, 0, "one column and no --dt");
    if (!(*dt > 0.0) || !std::isfinite(*dt)) return failed(path, 0, "dt must be positive");
    r.dt = *dt;
  } else {
    const std::size_t n = times.t.size();
    if (n < 2) return failed(path, times.line[0], "one sample: dt needs two times at least");
    const double t0 = times.t[0];
    r.dt = (times.t[n - 1] - t0) / static_cast<double>(n - 1);
    if (!(r.dt > 0.0) || !std::isfinite(r.dt)) {
      return failed(path, times.line[n - 1],
                    detail::concat({"times do not increase: dt would be ",
                                    expected_text(r.dt, times.text[n - 1])}));
    }
    // Times printed with few decimals stay within the tolerance; a missing or doubled sample
    // does not.
    const double tolerance = 1e-3 * r.dt;
    for (std::size_t i = 0; i < n; ++i) {
      const double expected = t0 + static_cast<double>(i) * r.dt;
      if (!(std::fabs(times.t[i] - expected) <= tolerance)) {
        return failed(path, times.line[i],
                      detail::concat({"uneven sampling: time ", times.text[i], " at line ",
                                      std::to_string(times.line[i]), ", expected ",
                                      expected_text(expected, times.text[i])}));
      }
    }
  }
  read_result result;
  result.records.push_back(std::move(r));
  return result;
} catch (const std::bad_alloc&) {
  return failed(path, 0, "out of memory");
}

}  // namespace spectra::records
