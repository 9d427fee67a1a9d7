// The column reader: layouts, separators, line ends, dt from the caller or the times, errors.
#include "records/columns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;

// Each case reads one text with the caller's dt or none and expects a single record named by the
// path, with no unit. The expected dt is either the caller's, when first_time is empty, or the
// span of the printed times divided by the number of steps.
TEST(columns, layouts) {
  struct {
    std::string name;
    std::string text;
    std::optional<double> dt;
    std::vector<std::string> acc;
    std::string first_time;  // empty for one column: dt is the caller's
    std::string last_time;
  } cases[] = {
      {"one column with dt", "0.1\n-0.2\n3e-2\n", 0.01, {"0.1", "-0.2", "3e-2"}, "", ""},
      {"one column, comments and header",
       "# station X\n# unit gal\nacc\n1.5\n  2.5\n",
       0.02,
       {"1.5", "2.5"},
       "",
       ""},
      {"two columns, blanks",
       "0.00 0.1\n0.01 -0.2\n0.02 0.3\n",
       std::nullopt,
       {"0.1", "-0.2", "0.3"},
       "0.00",
       "0.02"},
      {"two columns, header and comments",
       "# exported\ntime (s), acc (g)\n# more\n0 1\n0.5 2\n",
       std::nullopt,
       {"1", "2"},
       "0",
       "0.5"},
      {"commas",
       "t,a\n0.0,1.0\n0.1,2.0\n0.2,3.0\n",
       std::nullopt,
       {"1.0", "2.0", "3.0"},
       "0.0",
       "0.2"},
      {"semicolons", "0;1\n0.5;2\n", std::nullopt, {"1", "2"}, "0", "0.5"},
      {"tabs and blank lines", "0.0\t1\n\n0.1\t\t2\n\t\n", std::nullopt, {"1", "2"}, "0.0", "0.1"},
      {"CR LF without last line end",
       "time;acc\r\n1.00;+0.5\r\n1.25;-0.5\r\n1.50;0.25",
       std::nullopt,
       {"+0.5", "-0.5", "0.25"},
       "1.00",
       "1.50"},
      {"dt given replaces the times", "0 1\n2 2\n", 0.5, {"1", "2"}, "", ""},
      {"indented comments among the rows",
       "  # logger\ntime acc\n0 1\n   # gap in the log\n0.5 2\n\t# end\n",
       std::nullopt,
       {"1", "2"},
       "0",
       "0.5"},
      {"times printed as singles",
       "0 1\n0.0199999996 2\n0.0399999991 3\n0.0599999987 4\n",
       std::nullopt,
       {"1", "2", "3", "4"},
       "0",
       "0.0599999987"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_result r = read_columns(c.text, "in.txt", c.dt);
    // The streamed message is built only when the assertion fails, so r.error is dereferenced only
    // when it holds a value.
    ASSERT_FALSE(r.error.has_value()) << r.error->line << ": " << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    EXPECT_EQ(r.records[0].name, "in.txt");
    // Plain columns carry no unit, whatever a header or comment line says; "unit gal" in a comment
    // changes nothing.
    EXPECT_EQ(r.records[0].unit, std::nullopt);
    expect_values(r.records[0].acc, c.acc);
    if (c.first_time.empty()) {
      // Compared through bits rather than within a tolerance, so the caller's dt must come back
      // unchanged.
      EXPECT_EQ(bits(r.records[0].dt), bits(*c.dt));
    } else {
      // The expected step comes from the time texts as printed: "two columns, blanks" gives (0.02
      // - 0.00) / 2 = 0.01, and "times printed as singles" gives 0.0599999987 / 3. Every case with
      // times has at least two samples, so the unsigned size() - 1 is never zero.
      const double dt =
          (c_value(c.last_time) - c_value(c.first_time)) / static_cast<double>(c.acc.size() - 1);
      EXPECT_EQ(bits(r.records[0].dt), bits(dt));
    }
  }
}

// Times printed with few decimals differ from t_first + i*dt by up to half their last digit.
TEST(columns, few_decimals_accepted) {
  // Each case prints n times at multiples of step, rounded to `decimals` places.
  struct {
    int n;
    double step;
    int decimals;
  } cases[] = {{1001, 0.01, 2}, {4001, 0.005, 3}, {301, 0.1, 1}, {2001, 0.02, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimals);
    std::string text = "time,acc\n";
    char buf[64];
    std::string first;
    std::string last;
    for (int i = 0; i < c.n; ++i) {
      // "%.*f" takes its precision from c.decimals: with step 0.01 and 2 decimals, i = 3 prints
      // "0.03".
      std::snprintf(buf, sizeof buf, "%.*f", c.decimals, i * c.step);
      // The first and last times are kept as printed, so the expected dt uses the same rounded
      // texts the reader sees.
      if (i == 0) first = buf;
      last = buf;
      text += buf;
      text += ",0.5\n";
    }
    // No dt is given, so the reader must derive it from the time column.
    const read_result r = read_columns(text, "t.csv", std::nullopt);
    ASSERT_FALSE(r.error.has_value()) << r.error->line << ": " << r.error->what;
    ASSERT_EQ(r.records[0].acc.size(), static_cast<std::size_t>(c.n));
    // For {1001, 0.01, 2} this is (10.00 - 0.00) / 1000 = 0.01; for {2001, 0.02, 4} it is 40.0000
    // / 2000.
    EXPECT_EQ(bits(r.records[0].dt),
              bits((c_value(last) - c_value(first)) / static_cast<double>(c.n - 1)));
  }
}

// Returns a two-column text of n rows at `step`, the times printed with `format`.
std::string timed(int n, double step, const char* format) {
  // The header line comes first, so row i lands on line i + 2 of the text, the numbering the
  // refusals below use.
  std::string text = "time,acc\n";
  char buf[64];
  for (int i = 0; i < n; ++i) {
    // The time i * step is computed in double and then rounded by `format`, which may be fixed or
    // exponent form.
    std::snprintf(buf, sizeof buf, format, i * step);
    text += buf;
    text += ",0.5\n";
  }
  return text;
}

// Times of a grid that their decimals cannot hold are accepted within half a unit of their last
// decimal: 300 samples per second at 3 decimals, 128 at 3, 3000 at 4, in exponent form too.
TEST(columns, rounded_times_accepted) {
  // Each case pairs a grid step with a print format too coarse to hold it exactly: 1/300 at "%.3f"
  // prints 0.003, 0.007, 0.010, so successive differences alternate between 0.003 and 0.004.
  struct {
    int n;
    double step;
    const char* format;
  } cases[] = {{3001, 1.0 / 300, "%.3f"},
               {2000, 1.0 / 128, "%.3f"},
               {30000, 1.0 / 3000, "%.4f"},
               {3001, 1.0 / 300, "%.3e"},
               {1201, 1.0 / 600, "%.4f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " at " << c.step << " as " << c.format);
    const read_result r = read_columns(timed(c.n, c.step, c.format), "t.csv", std::nullopt);
    ASSERT_FALSE(r.error.has_value()) << r.error->line << ": " << r.error->what;
    ASSERT_EQ(r.records[0].acc.size(), static_cast<std::size_t>(c.n));
    // A relative tolerance is used because dt comes from rounded end times: 2000 samples at 1/128
    // end at 15.617, and 15.617 / 1999 differs from 0.0078125 by about 1e-5 of it.
    EXPECT_NEAR(r.records[0].dt, c.step, 1e-3 * c.step);
    // Accepting rounded times raises no note.
    EXPECT_TRUE(r.notes.empty());
  }
}

// A sample missing from a rounded grid, jitter of 5 % of dt, and times too coarse to tell samples
// apart stay refused.
TEST(columns, uneven_times_refused) {
  std::string missing = timed(3001, 1.0 / 300, "%.3f");
  // Row 1500 of the 300-per-second grid is time 5.000; `at` points to the newline before it.
  const std::size_t at = missing.find("\n5.000,");
  missing.erase(at, missing.find('\n', at + 1) - at);
  std::string jitter = timed(101, 0.01, "%.4f");
  jitter.replace(jitter.find("0.0500,"), 6, "0.0505");
  struct {
    std::string name;
    std::string text;
    long line;
    std::string what;
  } cases[] = {
      {"a sample missing, 300 per second at 3 decimals", missing, 1500,
       "uneven sampling: time 4.993 at line 1500, expected 4.995"},
      {"5 % jitter at 4 decimals", jitter, 7,
       "uneven sampling: time 0.0505 at line 7, expected 0.05"},
      {"250 per second at 2 decimals", timed(1001, 0.004, "%.2f"), 568,
       "uneven sampling: time 2.26 at line 568, expected 2.264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader's result, the path, the line and the exact message are all checked.
    expect_error(read_columns(c.text, "c.txt", std::nullopt), "c.txt", c.line, c.what);
  }
}

// A dt given replaces the time column, even or not, with a note where it differs from the times.
TEST(columns, dt_given_replaces_the_times) {
  // A note is expected only where the given dt differs from the step the times would give;
  // otherwise `notes` must stay empty.
  struct {
    std::string text;
    double dt;
    std::vector<std::string> notes;
  } cases[] = {
      {"0 1\n0.01 2\n0.02 3\n", 0.01, {}},
      {"0 1\n0.01 2\n0.02 3\n",
       0.005,
       {"c.txt: the sampling interval given, 0.005 s, replaces its time column's step of 0.01 s"}},
      {"t a\n0 1\n0.01 2\n0.03 3\n0.04 4\n",
       0.01,
       {"c.txt: the sampling interval given, 0.01 s, replaces its time column's step of "
        "0.013333333333333334 s"}},
      {"0 1\n", 0.02, {"c.txt: the sampling interval given, 0.02 s, replaces its time column"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A third case with times 0, 0.01, 0.03 and 0.04 has step 0.04 / 3, printed in the note at
    // full precision. A single row has no step, so its note names the time column alone.
    const read_result r = read_columns(c.text, "c.txt", c.dt);
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    EXPECT_EQ(bits(r.records[0].dt), bits(c.dt));
    // The whole vector is compared, so the count, order and wording of notes all matter.
    EXPECT_EQ(r.notes, c.notes);
  }
}

// Returns comment lines 1 and 2, then times 0, 0.04, ... 0.80 from line 3 on, one replaced.
std::string uneven_fixture() {
  // Two comment lines come first, so row i lands on line i + 3.
  std::string text = "# a\n# b\n";
  char buf[64];
  for (int i = 0; i <= 20; ++i) {
    std::snprintf(buf, sizeof buf, "%.2f 1\n", i == 9 ? 0.37 : i * 0.04);
    text += buf;
  }
  return text;
}

TEST(columns, errors) {
  struct {
    std::string name;
    std::string text;
    std::optional<double> dt;
    long line;
    std::string what;
  } cases[] = {
      {"one column and no dt", "1\n2\n3\n", std::nullopt, 0, "one column and no --dt"},
      {"dt zero", "1\n2\n", 0.0, 0, "dt must be positive"},
      {"dt negative", "1\n2\n", -0.01, 0, "dt must be positive"},
      {"uneven", uneven_fixture(), std::nullopt, 12,
       "uneven sampling: time 0.37 at line 12, expected 0.36"},
      {"missing sample", "0.0 1\n0.1 1\n0.3 1\n0.4 1\n", std::nullopt, 2,
       "uneven sampling: time 0.1 at line 2, expected 0.133"},
      {"times decrease", "1 5\n0 6\n", std::nullopt, 2, "times do not increase: dt would be -1"},
      {"times equal", "t a\n0.5 5\n0.5 6\n", std::nullopt, 3,
       "times do not increase: dt would be 0"},
      {"one sample with time", "# c\n0 5\n", std::nullopt, 2,
       "one sample: dt needs two times at least"},
      {"three columns", "0 1 2\n", std::nullopt, 1,
       "3 columns; expected acceleration, or time and acceleration"},
      {"row with more columns", "0 1\n0.1 2 3\n", std::nullopt, 2,
       "3 columns in this row, 2 in the first"},
      {"row with fewer columns", "t,a\n0,1\n0.1\n", std::nullopt, 3,
       "1 column in this row, 2 in the first"},
      {"not a number after the header", "t a\n0 1\n0.1 x\n", std::nullopt, 3, "not a number: 'x'"},
      {"second header", "t a\nu v\n0 1\n", std::nullopt, 2, "not a number: 'u'"},
      {"overflow", "0 1\n1 1e400\n", std::nullopt, 2, "number out of range: '1e400'"},
      {"header only", "time acc\n", std::nullopt, 0, "no values"},
      {"comments only", "# x\r\n# y\r\n", 0.01, 0, "no values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is read under the path "c.txt", which the refusal must carry.
    expect_error(read_columns(c.text, "c.txt", c.dt), "c.txt", c.line, c.what);
  }
}

}  // namespace
}  // namespace spectra::records
