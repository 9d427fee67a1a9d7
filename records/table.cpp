// The reader of the interactive program's accelerogram tables, as records.
#include "records/table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <vector>

#include "io/fatal.h"
#include "io/slot.h"
#include "io/table_read.h"
#include "records/text.h"

namespace spectra::records {

namespace {

constexpr int table_records = 21;
constexpr int first_capacity = 4096;
constexpr std::size_t table_fields = 22;  // time, then 21 records
constexpr std::string_view table_separators = " \t\r,";

using detail::concat;
using detail::count_text;
using detail::shown;

// The time column and the records' columns of a table being read, in single or double.
template <class T>
struct arrays {
  std::vector<T> time;
  std::array<std::vector<T>, table_records> samples;
  std::array<T*, table_records> columns{};

  explicit arrays(std::size_t rows) { resize(rows); }

  void resize(std::size_t rows) {
    time.resize(rows);
    for (std::size_t j = 0; j < samples.size(); ++j) {
      samples[j].resize(rows);
      columns[j] = samples[j].data();
    }
  }

  // Returns where the reader puts the rows: `capacity` of them, more while `grows`.
  io::basic_table_columns<T> into(int capacity, std::vector<std::string>* labels, bool grows) {
    io::basic_table_columns<T> c{time.data(), columns.data(), table_records, capacity, {}, labels};
    if (grows) {
      c.grow = [this](io::basic_table_columns<T>& g) {
        if (g.capacity > INT_MAX / 2) return false;
        const auto more = static_cast<std::size_t>(g.capacity) * 2;
        resize(more);
        g.time = time.data();
        g.capacity = static_cast<int>(more);
        return true;
      };
    }
    return c;
  }
};

// Runs `read` on a slot of its own reading `bytes` in place (a copy of a large table costs a page
// fault per 4 KiB), so that several files can be read at once on several threads; a stop of the
// reader becomes the error of the line where it stopped.
template <class Read>
std::optional<read_error> read_on_slot(std::string_view bytes, const std::string& path, Read read) {
  io::file_slot src(io::slot_data);
  src.attach_memory_view(bytes, path);
  const io::fatal_to_caller catching;
  try {
    read(src);
  } catch (const io::fatal_stop& stop) {
    return read_error{path, src.memory_line(), stop.context + ": " + stop.message};
  }
  return std::nullopt;
}

// Returns how the rows are read: on up to `threads` threads.
io::row_reading rows_on(int threads) {
  io::row_reading how;
  how.threads = threads;
  return how;
}

// Returns the line on which row `row` (from 1) of the table ends, 0 if it cannot be told: the rows
// before it read again up to a limit that the row then passes.
long line_of_row(std::string_view bytes, const std::string& path, int row, int threads) {
  arrays<double> again(static_cast<std::size_t>(std::max(row - 1, 2)));
  const std::optional<read_error> stop = read_on_slot(bytes, path, [&](io::file_slot& src) {
    io::read_table_from(src, again.into(row - 1, nullptr, false), rows_on(threads));
  });
  return stop ? stop->line : 0;
}

std::string shortest(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Returns the rows the table in `bytes` may have, so that its arrays are made once: its lines.
int rows_in(std::string_view bytes) {
  const auto lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
  return static_cast<int>(std::clamp<std::ptrdiff_t>(lines, first_capacity, INT_MAX / 2));
}

// Returns the records of the table read into `a`, whose columns it takes.
template <class T>
read_result records_of(arrays<T>& a, const std::vector<std::string>& labels, int nn, double dt,
                       const std::string& path) {
  read_result r;
  for (int j = 0; j < table_records; ++j) {
    const std::string& label = labels[static_cast<std::size_t>(j)];
    const bool unique = !label.empty() && std::count(labels.begin(), labels.end(), label) == 1;
    record rec;
    rec.name = path + "#" + (unique ? label : std::to_string(j + 1));
    rec.dt = dt;
    std::vector<T>& column = a.samples[static_cast<std::size_t>(j)];
    if constexpr (std::is_same_v<T, double>) {
      rec.acc = std::move(column);
      rec.acc.resize(static_cast<std::size_t>(nn));
    } else {
      rec.acc.assign(column.begin(), column.begin() + nn);
    }
    r.records.push_back(std::move(rec));
  }
  return r;
}

// Returns the error for the first value of the table that is not finite (one beyond the range of
// T as read), named by its line, or nothing.
template <class T>
std::optional<read_error> beyond_range(const arrays<T>& a, const std::vector<std::string>& labels,
                                       int nn, std::string_view bytes, const std::string& path,
                                       int threads) {
  for (int i = 0; i < nn; ++i) {
    for (int j = -1; j < table_records; ++j) {
      const std::vector<T>& column = j < 0 ? a.time : a.samples[static_cast<std::size_t>(j)];
      if (std::isfinite(column[static_cast<std::size_t>(i)])) continue;
      const std::string where =
          j < 0 ? std::string("the time") : "the value of record " + std::to_string(j + 1);
      const std::string& label = j < 0 ? std::string() : labels[static_cast<std::size_t>(j)];
      return read_error{
          path, line_of_row(bytes, path, i + 1, threads),
          where + (label.empty() ? "" : " (" + label + ")") + " in row " + std::to_string(i + 1) +
              " is out of range for " +
              (sizeof(T) == sizeof(float) ? "single precision (above 3.4028235e38 in magnitude)"
                                          : "double precision")};
    }
  }
  return std::nullopt;
}

read_result too_few_rows(const std::string& path, int nn) {
  return {{},
          read_error{path, 0,
                     "a table of " + std::to_string(nn) +
                         " rows: at least 2 are needed for a sampling interval"}};
}

// Returns the decimals that the times were printed with, as far as their values tell: the fewest,
// up to 9, of which each time is a whole number of units; -1 if none.
int printed_decimals(const std::vector<double>& time, int nn) {
  double scale = 1;
  for (int decimals = 0; decimals <= 9; ++decimals, scale *= 10) {
    bool whole = true;
    for (int i = 0; i < nn && whole; ++i) {
      const double q = time[static_cast<std::size_t>(i)] * scale;
      whole = std::fabs(q) < 1e15 &&
              std::fabs(q - std::nearbyint(q)) <= 1e-9 * std::max(1.0, std::fabs(q));
    }
    if (whole) return decimals;
  }
  return -1;
}

// Returns the least-squares slope of the times over their rows, 0 to nn - 1. Times printed with
// `decimals` (not -1) are whole numbers of units and summed exactly, so that even times give the
// step as written, rounded once.
double step_of(const std::vector<double>& t, int nn, int decimals) {
  const double n = nn;
  if (decimals < 0) {
    const double mid = (n - 1) / 2;
    double mean = 0;
    for (int i = 0; i < nn; ++i) mean += t[static_cast<std::size_t>(i)];
    mean /= n;
    double products = 0;
    for (int i = 0; i < nn; ++i) products += (i - mid) * (t[static_cast<std::size_t>(i)] - mean);
    // Over the sum of (i - mid)^2.
    return products / (n * (n * n - 1) / 12);
  }
  __extension__ typedef __int128 wide;
  const double scale = std::pow(10.0, decimals);
  // Twice the sum of (i - mid) q_i, and twice the sum of (i - mid)^2.
  wide products = 0;
  for (int i = 0; i < nn; ++i) {
    products += static_cast<wide>(2 * static_cast<long long>(i) - (nn - 1)) *
                std::llround(t[static_cast<std::size_t>(i)] * scale);
  }
  const wide squares = static_cast<wide>(nn) * (static_cast<wide>(nn) * nn - 1) / 6;
  if (products % squares == 0) return static_cast<double>(products / squares) / scale;
  return static_cast<double>(static_cast<long double>(products) /
                             static_cast<long double>(squares) / static_cast<long double>(scale));
}

// The table in double. The step is the least-squares slope of the times over their rows, which
// the rounding of the last time printed does not bias; every time must lie on that line within
// 1e-3 of a step, or within a unit of the last decimal printed but a quarter step at most, so that
// times printed with few decimals pass while a missing or doubled sample does not.
read_result read_double(std::string_view bytes, const std::string& path, int threads) {
  const int rows = rows_in(bytes);
  arrays<double> a(static_cast<std::size_t>(rows));
  std::vector<std::string> labels;
  int nn = 0;
  if (std::optional<read_error> error = read_on_slot(bytes, path, [&](io::file_slot& src) {
        nn = io::read_table_from(src, a.into(rows, &labels, true), rows_on(threads));
      })) {
    return {{}, std::move(error)};
  }
  if (nn < 2) return too_few_rows(path, nn);
  if (std::optional<read_error> error = beyond_range(a, labels, nn, bytes, path, threads)) {
    return {{}, std::move(error)};
  }
  const std::vector<double>& t = a.time;
  const int decimals = printed_decimals(t, nn);
  const double dt = step_of(t, nn, decimals);
  if (!(dt > 0.0) || !std::isfinite(dt)) {
    return {{},
            read_error{path, line_of_row(bytes, path, nn, threads),
                       "times do not increase: dt would be " + shortest(dt)}};
  }
  // The row farthest from the line is named: a missing or doubled sample shifts the rows on
  // either side of it most.
  const double unit = decimals < 0 ? 0 : std::pow(10.0, -decimals);
  const double tolerance = std::max(1e-3 * dt, std::min(unit, dt / 4));
  const double n = nn;
  const double mid = (n - 1) / 2;
  double mean = 0;
  for (int i = 0; i < nn; ++i) mean += t[static_cast<std::size_t>(i)];
  mean /= n;
  int worst = 0;
  double farthest = -1;
  for (int i = 0; i < nn; ++i) {
    const double off = std::fabs(t[static_cast<std::size_t>(i)] - (mean + (i - mid) * dt));
    if (!(off <= farthest)) {
      farthest = off;
      worst = i;
    }
  }
  if (!(farthest <= tolerance)) {
    char want[32];
    std::snprintf(want, sizeof want, "%.9g", mean + (worst - mid) * dt);
    return {{},
            read_error{path, line_of_row(bytes, path, worst + 1, threads),
                       "uneven sampling: time " + shortest(t[static_cast<std::size_t>(worst)]) +
                           " in row " + std::to_string(worst + 1) + ", expected " + want}};
  }
  return records_of(a, labels, nn, dt, path);
}

}  // namespace

bool is_table(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next()) {
    why = "no line";
    return false;
  }
  if (const std::size_t n = detail::count_fields(lines.text(), table_separators);
      n != table_fields) {
    why = concat({"line 1 has ", count_text(n, "label"), ", not 22"});
    return false;
  }
  if (!lines.next()) {
    why = "no row after the labels of line 1";
    return false;
  }
  std::size_t n = 0;
  std::string_view bad;
  const bool numeric =
      detail::for_each_field(lines.text(), table_separators, [&](std::string_view f) {
        ++n;
        if (!detail::looks_numeric(f)) bad = f;
        return bad.empty();
      });
  if (!numeric) {
    why = concat({"line 2 has '", shown(bad), "', not a number"});
    return false;
  }
  if (n != table_fields) {
    why = concat({"line 2 has ", count_text(n, "number"), ", not 22"});
    return false;
  }
  return true;
}

read_result read_table_records(std::string_view bytes, const std::string& path, precision p,
                               int threads) {
  if (p == precision::double_precision) return read_double(bytes, path, threads);
  const int rows = rows_in(bytes);
  arrays<float> a(static_cast<std::size_t>(rows));
  std::vector<std::string> labels;
  io::table_result table{};
  if (std::optional<read_error> error = read_on_slot(bytes, path, [&](io::file_slot& src) {
        table = io::read_table_from(src, a.into(rows, &labels, true), rows_on(threads));
      })) {
    return {{}, std::move(error)};
  }
  if (table.nn < 2) return too_few_rows(path, table.nn);
  if (std::optional<read_error> error = beyond_range(a, labels, table.nn, bytes, path, threads)) {
    return {{}, std::move(error)};
  }
  return records_of(a, labels, table.nn, static_cast<double>(table.dt), path);
}

}  // namespace spectra::records
