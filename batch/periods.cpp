// Period grids of spectra-batch.
#include "batch/periods.h"

#include <quadmath.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_set>

#include "engine/engine.h"
#include "response/sweep.h"

namespace spectra::batch {

namespace {

// The spectral periods of the NGA-West2 database, as its flatfiles list them.
constexpr std::array<double, 111> nga = {
    0.01,  0.02, 0.022, 0.025, 0.029, 0.03,  0.032, 0.035, 0.036, 0.04,  0.042, 0.044, 0.045, 0.046,
    0.048, 0.05, 0.055, 0.06,  0.065, 0.067, 0.07,  0.075, 0.08,  0.085, 0.09,  0.095, 0.1,   0.11,
    0.12,  0.13, 0.133, 0.14,  0.15,  0.16,  0.17,  0.18,  0.19,  0.2,   0.22,  0.24,  0.25,  0.26,
    0.28,  0.29, 0.3,   0.32,  0.34,  0.35,  0.36,  0.38,  0.4,   0.42,  0.44,  0.45,  0.46,  0.48,
    0.5,   0.55, 0.6,   0.65,  0.667, 0.7,   0.75,  0.8,   0.85,  0.9,   0.95,  1,     1.1,   1.2,
    1.3,   1.4,  1.5,   1.6,   1.7,   1.8,   1.9,   2,     2.2,   2.4,   2.5,   2.6,   2.8,   3,
    3.2,   3.4,  3.5,   3.6,   3.8,   4,     4.2,   4.4,   4.6,   4.8,   5,     5.5,   6,     6.5,
    7,     7.5,  8,     8.5,   9,     9.5,   10,    11,    12,    13,    14,    15,    20};

// Reads all of `text` as one number, blanks around it and a leading + allowed; false if anything
// else is there.
bool number(std::string_view text, double& v) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Leading blanks and tabs are trimmed, and trailing ones too, along with a '\r', so a line of a
  // CRLF file still reads as a number.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  // std::from_chars takes no leading '+', so it is dropped here, and "+0.2" reads as 0.2.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The parse must use up all the text: "0.2s" fails because `end` stops at 's', and an empty or
  // all-blank text fails as well.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Returns an empty string when the text holds only blanks, tabs and '\r'.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// Collects the periods of one --periods text and the first thing wrong with it.
class collector {
 public:
  explicit collector(bool single) : single_(single) {}

  // Adds period `t`; false, the error set, when it is none or one too many.
  bool add(double t) {
    // period_out_of_range gives an empty string for a usable period. In single mode, a period past
    // single_longest_period also gets the advice to use double.
    if (std::string why = engine::period_out_of_range(t, mode()); !why.empty()) {
      return fail(why + (single_ && t > engine::single_longest_period
                             ? ", beyond which single arithmetic is off by more than 0.6 % "
                               "against double; use --precision double"
                             : ""));
    }
    // Repeats are dropped before the limit is checked, so "1,1" yields one period and a repeat
    // never counts toward max_periods.
    if (!seen_.insert(t).second) return true;
    // The first distinct period past max_periods fails; the ones before it stay.
    if (g_.periods.size() == max_periods) {
      return fail("more than " + std::to_string(max_periods) + " periods (the limit)");
    }
    g_.periods.push_back(t);
    return true;
  }

  // Sets the error unless one is set; errors about a period file begin with its PATH:LINE.
  bool fail(std::string why) {
    // Only the first error is kept, but each call still returns false so that callers can stop.
    // in_file records whether a PATH:LINE prefix was in force.
    if (g_.error.empty()) {
      g_.in_file = !where_.empty();
      g_.error = where_ + std::move(why);
    }
    return false;
  }

  // Makes the errors that follow about line `line` of file `path` (none for an empty path).
  void at(const std::string& path, long line) {
    // at({}, 0) clears the prefix, so later errors carry no file position.
    where_ = path.empty() ? std::string() : path + ":" + std::to_string(line) + ": ";
  }

  engine::precision mode() const {
    return single_ ? engine::precision::single : engine::precision::double_precision;
  }

  bool failed() const { return !g_.error.empty(); }
  bool single() const { return single_; }

  // A run with no error and no periods becomes "no periods". The single-precision note is set only
  // on success. On failure the periods are cleared, so a caller sees either periods or an error.
  // g_ is moved out, so take is called once.
  period_grid take() {
    if (!failed() && g_.periods.empty()) g_.error = "no periods";
    if (!failed() && single_ && std::any_of(g_.periods.begin(), g_.periods.end(), [](double t) {
          return t > single_warned_above;
        })) {
      g_.note =
          "single precision loses more than 1e-4 against double at periods above 5 s (on real "
          "records: 4e-4 by 10 s, 1.4e-3 by 15 s, 6e-3 by 20 s); --precision double keeps 1e-12";
    }
    if (failed()) g_.periods.clear();
    return std::move(g_);
  }

 private:
  bool single_;
  std::string where_;
  period_grid g_;
  std::unordered_set<double> seen_;
};

bool legacy(collector& c) {
  for (int j = response::first_period_index; j <= response::last_period_index; ++j) {
    // In double, j / 200.0 is the correctly rounded quotient, so j = 10 gives exactly the double
    // 0.05. In single, the stored single value is widened as it is.
    const double t = c.single() ? static_cast<double>(response::period_of(j)) : j / 200.0;
    if (!c.add(t)) return false;
  }
  return true;
}

bool log_spaced(collector& c, std::string_view text) {
  // log:MIN:MAX:N
  const std::string_view rest = text.substr(4);
  const auto c1 = rest.find(':');
  // The second colon is looked for only after the first; with no first colon, c2 is npos and the
  // format error follows.
  const auto c2 = c1 == std::string_view::npos ? c1 : rest.find(':', c1 + 1);
  double lo = 0, hi = 0, n = 0;
  if (c2 == std::string_view::npos || !number(rest.substr(0, c1), lo) ||
      !number(rest.substr(c1 + 1, c2 - c1 - 1), hi) || !number(rest.substr(c2 + 1), n)) {
    return c.fail("expected log:MIN:MAX:N, e.g. log:0.01:10:300; got '" + std::string(text) + "'");
  }
  // The negated comparisons also reject NaN. A MAX that is finite and above MIN also makes MIN
  // finite.
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) {
    return c.fail("log spacing needs 0 < MIN < MAX; got '" + std::string(text) + "'");
  }
  // N must be whole and at least 2, since count - 1 is a divisor below: "log:1:2:2.5" fails.
  if (!(n >= 2) || n != std::floor(n)) {
    return c.fail("log spacing needs a whole number N of 2 or more; got '" + std::string(text) +
                  "'");
  }
  // The count is checked before the loop runs, which also keeps the int cast in range.
  if (n > static_cast<double>(max_periods)) {
    return c.fail("more than " + std::to_string(max_periods) + " periods (the limit): '" +
                  std::string(text) + "'");
  }
  // Both ends checked before any of the grid is made.
  for (const double end : {lo, hi}) {
    // The ends are checked before any period is added, so a bad end leaves the grid untouched and
    // the error names that end.
    if (std::string why = engine::period_out_of_range(end, c.mode()); !why.empty()) {
      return c.fail(why);
    }
  }
  const auto count = static_cast<int>(n);
  // In quad precision, rounded once: the C library's pow may differ in the last bit between
  // processors, and the periods are printed in full. Both ends exactly as given.
  const auto q_lo = static_cast<__float128>(lo);
  const __float128 log_ratio = logq(static_cast<__float128>(hi) / q_lo);
  for (int i = 0; i < count; ++i) {
    // Worked example, log:0.01:10:4: the ratio is 1000 and the steps are 0, 1/3, 2/3 and 1. The
    // periods are 0.01, then about 0.1 and 1 rounded once from quad, then 10.
    const __float128 step = static_cast<__float128>(i) / static_cast<__float128>(count - 1);
    // The ends are copied as given rather than recomputed, so they match the text bit for bit.
    const double t = i == 0           ? lo
                     : i == count - 1 ? hi
                                      : static_cast<double>(q_lo * expq(log_ratio * step));
    if (!c.add(t)) return false;
  }
  return true;
}

bool fields_numeric(const std::vector<std::string_view>& fields) {
  double x = 0;
  return std::all_of(fields.begin(), fields.end(),
                     [&](std::string_view f) { return number(f, x); });
}

// Runs of blanks, tabs, commas and semicolons count as one separator, so "0.1,;0.2" gives two
// fields and an empty line gives none.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  constexpr std::string_view separators = " \t\r,;";
  std::size_t i = 0;
  while ((i = line.find_first_not_of(separators, i)) != std::string_view::npos) {
    // std::min turns npos into the line's end for the last field.
    const std::size_t j = std::min(line.find_first_of(separators, i), line.size());
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// The periods of a file: one a line, or the first column of two (a target spectrum); blank lines
// and # comments skipped, and a first line that is not all numbers taken for a header.
bool from_file(collector& c, const std::string& path, std::string_view text) {
  long line = 0;
  std::size_t columns = 0;
  bool first = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    start = end + 1;
    ++line;
    // Everything after '#' is cut before splitting, so a line holding only a comment counts as
    // blank.
    if (const auto hash = item.find('#'); hash != std::string_view::npos)
      item = item.substr(0, hash);
    const std::vector<std::string_view> fields = fields_of(item);
    if (fields.empty()) continue;
    // Only the first non-blank line may be a header, and only when some field is not a number. A
    // numeric first line is taken as data.
    if (first) {
      first = false;
      if (!fields_numeric(fields)) continue;
    }
    // The first data line sets the column count, which each later line must match.
    if (columns == 0) {
      if (fields.size() > 2) {
        c.at(path, line);
        return c.fail(std::to_string(fields.size()) +
                      " columns; expected periods, or periods and values");
      }
      columns = fields.size();
    } else if (fields.size() != columns) {
      c.at(path, line);
      return c.fail(std::to_string(fields.size()) + (fields.size() == 1 ? " column" : " columns") +
                    " in this line, " + std::to_string(columns) + " in the first");
    }
    // The position is set before the fields are read, so both "not a number" and a failing add
    // carry PATH:LINE.
    c.at(path, line);
    double t = 0;
    for (const std::string_view f : fields) {
      // Every field must be a number, a second column included, even though only the first is
      // used.
      if (!number(f, t)) return c.fail("not a number: '" + std::string(f) + "'");
    }
    // `t` holds the last field after the loop, so the first field is read again.
    number(fields[0], t);
    if (!c.add(t)) return false;
    // Clearing the position keeps this file's PATH:LINE off errors from later items of the list.
    c.at({}, 0);
  }
  return true;
}

}  // namespace

std::span<const double> nga_periods() { return nga; }

period_grid parse_periods(std::string_view text, bool single,
                          std::string (*file_text)(const std::string& path, std::string& error)) {
  collector c(single);
  // The loop runs while start <= size, so an empty text or a trailing comma ("1,") yields an empty
  // item, which fails as no period. The loop stops at the first failure.
  for (std::size_t start = 0; start <= text.size() && !c.failed();) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string item = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (item == "nga") {
      for (const double t : nga) {
        if (!c.add(t)) break;
      }
    } else if (item == "legacy") {
      // The return value of legacy is not needed here, because c.failed() ends the loop.
      legacy(c);
    } else if (item.starts_with("log:")) {
      log_spaced(c, item);
    } else if (item.starts_with("@")) {
      const std::string path = item.substr(1);
      std::string error;
      const std::string lines = file_text(path, error);
      // A non-empty error from file_text wins over any text it returned.
      if (!error.empty()) {
        c.fail(path + ": " + error);
      } else {
        from_file(c, path, lines);
      }
    } else if (double t = 0; number(item, t)) {
      c.add(t);
    } else {
      c.fail("'" + item + "' is no period, nor nga, legacy, log:MIN:MAX:N or @FILE");
    }
  }
  return c.take();
}

}  // namespace spectra::batch
