// The reader of the USGS National Strong-Motion Project's SMC records.
#include "records/smc.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;

// The text header's line count; only the first of these lines is examined, for the record's kind.
constexpr long text_lines = 11;
constexpr long integer_lines = 6;  // 8I10
constexpr long real_lines = 10;    // 5E15.7
// Samples are cut every 10 characters by position, not at blanks, so values whose signs touch the
// previous value still come apart.
constexpr std::size_t integer_width = 10, real_width = 15, value_width = 10;
constexpr std::size_t integers_a_line = 8, reals_a_line = 5, values_a_line = 8;

// Places in the headers (0-based), as the NSMP's SMC description numbers them from 1.
constexpr std::size_t int_null = 0;         // the integer that stands for "no value"
constexpr std::size_t int_vertical = 12;    // vertical orientation: 0 up, 180 down
constexpr std::size_t int_horizontal = 13;  // horizontal orientation, degrees from north
constexpr std::size_t int_comments = 15;    // comment lines after the real header
constexpr std::size_t int_samples = 16;     // samples in the file
constexpr std::size_t real_null = 0;        // the real that stands for "no value"
constexpr std::size_t real_rate = 1;        // samples per second

// Calls `f(field)` for each `width`-character field of `line`, the last one possibly shorter;
// stops when `f` returns false and then returns false too.
template <class F>
bool for_each_fixed(std::string_view line, std::size_t width, F f) {
  // The last piece may be shorter than `width`. An empty line calls `f` no times and yields true.
  for (std::size_t at = 0; at < line.size(); at += width) {
    if (!f(line.substr(at, width))) return false;
  }
  return true;
}

// An all-blank string gives an empty view. Once a non-blank is found, find_last_not_of cannot
// return npos.
std::string_view trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string_view trimmed_end(std::string_view s) {
  // On an all-blank string find_last_not_of returns npos, and npos + 1 wraps to 0, giving an empty
  // view.
  return s.substr(0, s.find_last_not_of(" \t") + 1);
}

// Returns the refusal of a file whose first line names no accelerogram, or nothing.
std::optional<std::string> kind_refusal(std::string_view first) {
  // These kinds are tested before ACCELEROGRAM, so a line naming both is refused for its kind.
  if (detail::contains_nocase(first, "VELOCITY") ||
      detail::contains_nocase(first, "DISPLACEMENT") || detail::contains_nocase(first, "SPECTR")) {
    return concat({"'", trimmed(first), "' file, not an acceleration record"});
  }
  if (!detail::contains_nocase(first, "ACCELEROGRAM")) {
    return concat({"line 1 '", detail::shown(trimmed(first)), "' names no accelerogram"});
  }
  return std::nullopt;
}

}  // namespace

bool is_smc(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next()) {
    why = "no line";
    return false;
  }
  const std::string_view first = trimmed(lines.text());
  // A digit then a blank must open the line. For example, "1 ACCELEROGRAM" passes, while "12
  // ACCELEROGRAM" fails on its second character.
  const bool kind = first.size() > 2 && first[0] >= '0' && first[0] <= '9' && first[1] == ' ' &&
                    (detail::contains_nocase(first, "ACCELEROGRAM") ||
                     detail::contains_nocase(first, "VELOCITY") ||
                     detail::contains_nocase(first, "DISPLACEMENT"));
  if (!kind) {
    why = "line 1 names no accelerogram, velocity or displacement";
    return false;
  }
  for (long i = 1; i <= text_lines; ++i) {
    if (!lines.next()) {
      why = concat({"it ends at line ", std::to_string(lines.number()), ", in the headers"});
      return false;
    }
  }
  // The first integer line: eight integers, ten characters each.
  std::size_t n = 0;
  // `n` counts the field that failed too, but the lambda stops there, so `integers` is false
  // anyway. A 75-character line still gives 8 fields, the last one 5 wide.
  const bool integers = for_each_fixed(lines.text(), integer_width, [&](std::string_view f) {
    long v = 0;
    const std::string_view t = trimmed(f);
    ++n;
    return !t.empty() &&
           std::from_chars(t.data(), t.data() + t.size(), v).ptr == t.data() + t.size();
  });
  if (!integers || n != integers_a_line) {
    why = "line 12 holds no eight 10-character integers";
    return false;
  }
  return true;
}

// A function-try-block: a bad_alloc from any vector or string below becomes a failure instead of
// escaping.
read_result read_smc(std::string_view bytes, const std::string& path, precision p) try {
  detail::line_reader lines(bytes);
  std::string_view first;
  for (long i = 0; i < text_lines; ++i) {
    if (!lines.next())
      return read_failure(path, lines.number(), "the file ends in the text header");
    // The view points into `bytes`, which outlives this call.
    if (i == 0) first = lines.text();
  }
  // The kind is judged only once all 11 text lines exist, so a truncated file reports its end
  // first.
  if (std::optional<std::string> why = kind_refusal(first)) return read_failure(path, 1, *why);

  std::vector<long> ints;
  for (long i = 0; i < integer_lines; ++i) {
    if (!lines.next()) {
      return read_failure(path, lines.number(), "the file ends in the integer header");
    }
    std::optional<std::string> bad;
    std::size_t n = 0;
    // The return value is not needed: `bad` carries the reason the scan stopped.
    for_each_fixed(lines.text(), integer_width, [&](std::string_view f) {
      const std::string_view t = trimmed(f);
      long v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        bad = concat({"integer header field '", detail::shown(f), "' is no integer"});
        return false;
      }
      ints.push_back(v);
      ++n;
      return true;
    });
    // Every line must give exactly 8 values, so after 6 lines `ints` holds 48 and the indices
    // below are in range.
    if (!bad && n != integers_a_line) {
      bad = concat({"integer header line holds ", std::to_string(n), " fields, not 8"});
    }
    if (bad) return read_failure(path, lines.number(), *bad);
  }
  const long int_line = text_lines + 1;  // the first integer line
  const auto int_at = [&](std::size_t k) { return ints[k]; };
  // The file names its own "no value" integer, which is compared against rather than fixed here.
  const long null_int = int_at(int_null);
  const long comments = int_at(int_comments);
  const long samples = int_at(int_samples);
  // Index 15 lies on the second integer line (15 / 8 = 1), hence `int_line + 1`. Index 16 is on
  // the third (16 / 8 = 2), hence `int_line + 2`.
  if (comments == null_int || comments < 0) {
    return read_failure(path, int_line + 1, "integer 16, the comment lines, is not 0 or more");
  }
  if (samples == null_int || samples <= 0) {
    return read_failure(path, int_line + 2, "integer 17, the samples, is not above 0");
  }

  std::vector<double> reals;
  for (long i = 0; i < real_lines; ++i) {
    if (!lines.next())
      return read_failure(path, lines.number(), "the file ends in the real header");
    std::optional<std::string> bad;
    std::size_t n = 0;
    for_each_fixed(lines.text(), real_width, [&](std::string_view f) {
      double v = 0.0;
      if (detail::parse_number(trimmed(f), v) != detail::number_status::ok) {
        bad = concat({"real header field '", detail::shown(f), "' is no number"});
        return false;
      }
      reals.push_back(v);
      ++n;
      return true;
    });
    if (!bad && n != reals_a_line) {
      bad = concat({"real header line holds ", std::to_string(n), " fields, not 5"});
    }
    if (bad) return read_failure(path, lines.number(), *bad);
  }
  // 11 + 6 + 1 = 18: index 1 lies on the first real line.
  const long real_line = text_lines + integer_lines + 1;
  const double rate = reals[real_rate];
  // A rate equal to the file's null real means no rate was given.
  if (rate == reals[real_null]) {
    return read_failure(path, real_line,
                        "real 2, the samples per second, is not given (records sampled unevenly, "
                        "in pairs of time and value, are not read)");
  }
  // Written with `!` so that a NaN rate fails as well.
  if (!(rate > 0.0) || !std::isfinite(rate)) {
    return read_failure(path, real_line, "real 2, the samples per second, is not above 0");
  }
  // Comment lines are skipped unread; only their presence is required.
  for (long i = 0; i < comments; ++i) {
    if (!lines.next()) {
      return read_failure(path, lines.number(),
                          concat({"the file ends within the ", std::to_string(comments),
                                  " comment lines the integer header counts"}));
    }
  }

  record r;
  r.name = path;
  // For example, 200 samples per second gives dt = 0.005 s.
  r.dt = 1.0 / rate;
  r.unit = base::unit::cm_s2;
  // The orientation from the integer header: a vertical one of 0 or 180, else the azimuth.
  const long vertical = int_at(int_vertical), azimuth = int_at(int_horizontal);
  // A valid vertical orientation wins. Otherwise an azimuth of 0 to 360 is used. With neither,
  // channel and direction keep the record's defaults.
  if (vertical != null_int && (vertical == 0 || vertical == 180)) {
    r.channel = vertical == 0 ? "UP" : "DOWN";
    r.direction = component::vertical;
  } else if (azimuth != null_int && azimuth >= 0 && azimuth <= 360) {
    char code[8];
    // Zero-padded to three digits, so 45 becomes "045"; the range check keeps the text within the
    // buffer.
    std::snprintf(code, sizeof code, "%03ld", azimuth);
    r.channel = code;
    r.direction = component::horizontal;
  }
  const auto n = static_cast<std::size_t>(samples);
  // The reservation is capped by what the bytes could hold. For example, a 1000-byte file reserves
  // at most 101 samples, whatever `samples` claims.
  r.acc.reserve(std::min(n, bytes.size() / value_width + 1));
  const bool single = p == precision::single;
  // The last line that gave samples, named when too few are found.
  long last = lines.number();
  std::optional<read_error> error;
  while (lines.next()) {
    const long line = lines.number();
    // Some producers pad each line with blanks to 80 columns.
    const std::string_view text = trimmed_end(lines.text());
    // Once the count is reached, any further line must be blanks or NULs; anything else is an
    // error.
    if (r.acc.size() == n) {
      // A trailer of NUL bytes pads some files to a whole block.
      if (text.find_first_not_of(std::string_view(" \t\0", 3)) == std::string_view::npos) continue;
      error = read_error{path, line,
                         concat({"integer 17 says ", std::to_string(n), " samples, more follow"})};
      break;
    }
    last = line;
    for_each_fixed(text, value_width, [&](std::string_view f) {
      const std::string_view t = trimmed(f);
      // Catches surplus values on the same line that completes the count.
      if (r.acc.size() == n) {
        error = read_error{
            path, line, concat({"integer 17 says ", std::to_string(n), " samples, more follow"})};
        return false;
      }
      double x = 0.0;
      // In single precision read_sample also refuses values beyond float's range.
      if (std::optional<std::string> why = detail::read_sample(t, single, x)) {
        error = read_error{path, line, std::move(*why)};
        return false;
      }
      r.acc.push_back(x);
      return true;
    });
    if (error) break;
  }
  // A failure carries no records.
  if (error) return {{}, std::move(error)};
  if (r.acc.size() != n) {
    // Too few samples: the error names the last line that held any.
    return read_failure(path, last,
                        concat({"integer 17 says ", std::to_string(n), " samples, the file holds ",
                                std::to_string(r.acc.size())}));
  }
  read_result result;
  result.records.push_back(std::move(r));
  return result;
} catch (const std::bad_alloc&) {
  return read_failure(path, 0, "out of memory");
}

}  // namespace spectra::records
