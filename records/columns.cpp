// The reader of one- and two-column text records.
#include "records/columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::number_status;

constexpr std::string_view separators = " \t\r,;";
constexpr std::string_view column_separators = separators;

using detail::concat;
using detail::line_text;
using detail::shown;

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

// Returns the unit of the last decimal printed in `text`, a number: 0.001 for 0.125 and for
// 1.25E-2, 1 for 12.
double printed_unit(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = mantissa.find('.');
  long decimals =
      point == std::string_view::npos ? 0 : static_cast<long>(mantissa.size() - point - 1);
  if (e != std::string_view::npos) {
    double exponent = 0.0;
    if (detail::parse_number(text.substr(e + 1), exponent) == number_status::ok &&
        std::fabs(exponent) < 1000) {
      decimals -= static_cast<long>(exponent);
    }
  }
  return std::pow(10.0, static_cast<double>(-decimals));
}

// Counts the fields of `line` in `n`; returns the first that is not a number, or an empty view.
std::string_view first_non_number(std::string_view line, std::size_t& n) {
  n = 0;
  double x = 0.0;
  std::string_view bad;
  detail::for_each_field(line, column_separators, [&](std::string_view f) {
    ++n;
    if (detail::parse_number(f, x) != detail::number_status::ok) bad = f;
    return bad.empty();
  });
  return bad;
}

}  // namespace

std::optional<read_error> step_of_times(const row_times& times, const std::string& path,
                                        double& dt) {
  const std::size_t n = times.t.size();
  if (n < 2) return read_error{path, times.line[0], "one sample: dt needs two times at least"};
  const double t0 = times.t[0];
  dt = (times.t[n - 1] - t0) / static_cast<double>(n - 1);
  if (!(dt > 0.0) || !std::isfinite(dt)) {
    return read_error{path, times.line[n - 1],
                      detail::concat({"times do not increase: dt would be ",
                                      expected_text(dt, times.text[n - 1])})};
  }
  // Times of a grid that their decimals cannot hold (300 per second at 3 decimals) each lie
  // within half a unit of their last decimal of it, and so do the first and the last, from
  // which dt comes. Where the decimals hold the grid, or are too coarse to tell a missing
  // sample (a shift of half dt) from rounding, the times must be exact but for a float's
  // rounding.
  double finest = printed_unit(times.text[0]);
  for (std::size_t i = 1; i < n; ++i) finest = std::min(finest, printed_unit(times.text[i]));
  const double steps = dt / finest;
  const bool rounded = std::fabs(steps - std::nearbyint(steps)) > 1e-6 * steps && finest < 0.5 * dt;
  const double h0 = 0.5 * printed_unit(times.text[0]);
  const double hn = 0.5 * printed_unit(times.text[n - 1]);
  // The row farthest off is named: a missing or doubled sample shifts every row after it, and
  // the fit through the ends spreads the shift, so the rows near it are off the most.
  std::size_t worst = n;
  double worst_ratio = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double expected = t0 + static_cast<double>(i) * dt;
    double tolerance = 1e-3 * dt;
    if (rounded) {
      const double s = static_cast<double>(i) / static_cast<double>(n - 1);
      const double h = 0.5 * printed_unit(times.text[i]) + (1 - s) * h0 + s * hn;
      tolerance = std::max(tolerance, h * (1 + 1e-9) + 0x1p-50 * std::fabs(times.t[i]));
    }
    const double ratio = std::fabs(times.t[i] - expected) / tolerance;
    if (!(ratio <= worst_ratio)) {
      worst = i;
      worst_ratio = ratio;
      if (std::isnan(ratio)) break;
    }
  }
  if (worst != n) {
    const double expected = t0 + static_cast<double>(worst) * dt;
    return read_error{path, times.line[worst],
                      detail::concat({"uneven sampling: time ", times.text[worst], " at line ",
                                      std::to_string(times.line[worst]), ", expected ",
                                      expected_text(expected, times.text[worst])})};
  }
  return std::nullopt;
}

bool is_columns(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  long header = 0;
  while (lines.next()) {
    const std::string_view text = lines.text();
    if (detail::is_blank(text)) continue;
    const std::size_t i = text.find_first_not_of(" \t");
    if (text[i] == '#') continue;
    std::size_t n = 0;
    const std::string_view bad = first_non_number(text, n);
    if (bad.empty()) {
      if (n == 1 || n == 2) return true;
      why = concat({line_text(lines.number()), " has ", std::to_string(n), " columns"});
      return false;
    }
    // The one header line allowed.
    if (header != 0) {
      why = concat({line_text(lines.number()), " has '", shown(bad), "', not a number, below ",
                    line_text(header), " taken for the header"});
      return false;
    }
    header = lines.number();
  }
  why = "no row of numbers";
  return false;
}

read_result read_columns(std::string_view bytes, const std::string& path, std::optional<double> dt,
                         precision p) try {
  const bool single = p == precision::single;
  detail::line_reader lines(bytes);
  record r;
  r.name = path;
  row_times times;
  std::vector<std::string> notes;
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
      if (std::optional<std::string> why = detail::read_sample(field, single, x)) {
        error = read_error{path, line, std::move(*why)};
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
  } else if (dt) {
    // The interval given replaces the times, which may be uneven or printed too coarsely.
    if (!(*dt > 0.0) || !std::isfinite(*dt)) return failed(path, 0, "dt must be positive");
    r.dt = *dt;
    const std::size_t n = times.t.size();
    const double own = n < 2 ? 0.0 : (times.t[n - 1] - times.t[0]) / static_cast<double>(n - 1);
    if (!(std::fabs(own - *dt) <= 1e-6 * *dt)) {
      std::string note = path + ": the sampling interval given, " + detail::number_text(*dt) +
                         " s, replaces its time column";
      if (own > 0.0 && std::isfinite(own)) note += "'s step of " + detail::number_text(own) + " s";
      notes.push_back(std::move(note));
    }
  } else if (std::optional<read_error> error = step_of_times(times, path, r.dt)) {
    return {{}, std::move(error)};
  }
  read_result result;
  result.records.push_back(std::move(r));
  result.notes = std::move(notes);
  return result;
} catch (const std::bad_alloc&) {
  return failed(path, 0, "out of memory");
}

}  // namespace spectra::records
