// The period grids of spectra-batch: named grids, lists that mix them, log spacing, period files,
// the range a period must lie in and the cap on their number.
#include "batch/periods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace spectra::batch {
namespace {

// The files the tests' --periods texts name.
std::map<std::string, std::string>& files() {
  static std::map<std::string, std::string> f;
  return f;
}

std::string file_text(const std::string& path, std::string& error) {
  const auto it = files().find(path);
  if (it == files().end()) {
    error = "No such file or directory";
    return {};
  }
  return it->second;
}

period_grid parse(const std::string& text, bool single = false) {
  return parse_periods(text, single, file_text);
}

// The NGA-West2 periods as the database lists them.
const std::vector<double> nga_list = {
    0.01,  0.02, 0.022, 0.025, 0.029, 0.03,  0.032, 0.035, 0.036, 0.04,  0.042, 0.044, 0.045, 0.046,
    0.048, 0.05, 0.055, 0.06,  0.065, 0.067, 0.07,  0.075, 0.08,  0.085, 0.09,  0.095, 0.1,   0.11,
    0.12,  0.13, 0.133, 0.14,  0.15,  0.16,  0.17,  0.18,  0.19,  0.2,   0.22,  0.24,  0.25,  0.26,
    0.28,  0.29, 0.3,   0.32,  0.34,  0.35,  0.36,  0.38,  0.4,   0.42,  0.44,  0.45,  0.46,  0.48,
    0.5,   0.55, 0.6,   0.65,  0.667, 0.7,   0.75,  0.8,   0.85,  0.9,   0.95,  1,     1.1,   1.2,
    1.3,   1.4,  1.5,   1.6,   1.7,   1.8,   1.9,   2,     2.2,   2.4,   2.5,   2.6,   2.8,   3,
    3.2,   3.4,  3.5,   3.6,   3.8,   4,     4.2,   4.4,   4.6,   4.8,   5,     5.5,   6,     6.5,
    7,     7.5,  8,     8.5,   9,     9.5,   10,    11,    12,    13,    14,    15,    20};

TEST(periods, nga_grid_is_the_databases_111_periods) {
  ASSERT_EQ(nga_list.size(), 111U);
  const period_grid g = parse("nga");
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.periods, nga_list);
  EXPECT_EQ(std::vector<double>(nga_periods().begin(), nga_periods().end()), nga_list);
}

// Numbers and grid names mix in one list, in the order given; a period named again is dropped.
TEST(periods, lists_mix_numbers_and_grids) {
  std::vector<double> zero_nga = {0};
  zero_nga.insert(zero_nga.end(), nga_list.begin(), nga_list.end());
  // legacy, then the nga periods that are no multiple of 0.005 s from 0.05 s to 15 s.
  std::vector<double> legacy_nga;
  for (int j = 10; j <= 3000; ++j) legacy_nga.push_back(j / 200.0);
  for (const double t : nga_list) {
    if (std::find(legacy_nga.begin(), legacy_nga.end(), t) == legacy_nga.end())
      legacy_nga.push_back(t);
  }
  const struct {
    const char* text;
    std::vector<double> periods;
  } cases[] = {
      {"0,nga", zero_nga},
      {" 0 , nga ", zero_nga},
      {"+0.5", {0.5}},
      {"+1,+2e-1", {1, 0.2}},
      {"nga,0.01,0",
       [&] {
         std::vector<double> v = nga_list;
         v.push_back(0);
         return v;
       }()},
      {"1,0.5,1", {1, 0.5}},
      {"2,log:0.1:10:3", {2, 0.1, 1, 10}},
      {"legacy,nga", legacy_nga},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const period_grid g = parse(c.text);
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.periods, c.periods);
  }
}

// log:MIN:MAX:N gives MIN·(MAX/MIN)^(i/(N−1)), interior periods too, both ends exact.
TEST(periods, log_spacing_interior_periods) {
  const struct {
    double lo, hi;
    int n;
    const char* text;
  } cases[] = {{0.1, 10, 5, "log:0.1:10:5"},
               {0.01, 10, 300, "log:0.01:10:300"},
               {0.05, 15, 7, "log:+0.05:15:7"},
               {0.02, 5, 37, "log:2e-2:5:37"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const period_grid g = parse(c.text);
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.periods.size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(g.periods.front(), c.lo);
    EXPECT_EQ(g.periods.back(), c.hi);
    for (int i = 0; i < c.n; ++i) {
      const long double want =
          static_cast<long double>(c.lo) *
          std::pow(static_cast<long double>(c.hi) / static_cast<long double>(c.lo),
                   static_cast<long double>(i) / static_cast<long double>(c.n - 1));
      EXPECT_NEAR(static_cast<double>((static_cast<long double>(g.periods[i]) - want) / want), 0,
                  3e-16)
          << "period " << i;
    }
  }
  // The middle of an odd grid is the geometric mean of the ends.
  EXPECT_EQ(parse("log:0.1:10:5").periods[2], 1.0);
}

// Period files: one period a line or the first column of two, blank lines and # comments
// (indented too) skipped, one header line skipped; errors name PATH:LINE.
TEST(periods, period_files) {
  files() = {
      {"plain.txt", "0.1\n0.2\n"},
      {"comments.txt", "# periods\n\n  # indented\n0.1  # trailing\n\t\n+0.3\r\n#0.4\n"},
      {"target.txt", "Period(s),PSA(g)\n0.0,0.4\n0.2, 1.0\n1.0\t0.5\n"},
      {"target_comment.txt", "# ASCE 7\nT  Sa\n# from the map\n0.5 1.2\n2 0.3\n"},
      {"two_headers.txt", "T,Sa\nperiod,value\n0.5,1\n"},
      {"three.txt", "0.1 1 2\n"},
      {"ragged.txt", "0.1 1\n0.2\n"},
      {"letter.txt", "0.1\n\n0.2x\n"},
      {"bad_value.txt", "T,Sa\n0.1,abc\n"},
      {"range.txt", "# short\n0.1\n1e-5\n"},
      {"empty.txt", "# nothing\n\n"},
  };
  const struct {
    const char* text;
    std::vector<double> periods;
    const char* error;
    bool in_file;
  } cases[] = {
      {"@plain.txt", {0.1, 0.2}, "", false},
      {"@comments.txt", {0.1, 0.3}, "", false},
      {"@target.txt", {0, 0.2, 1}, "", false},
      {"@target_comment.txt", {0.5, 2}, "", false},
      {"0.05,@plain.txt,nga", {}, "", false},
      {"@two_headers.txt", {}, "two_headers.txt:2: not a number: 'period'", true},
      {"@three.txt", {}, "three.txt:1: 3 columns; expected periods, or periods and values", true},
      {"@ragged.txt", {}, "ragged.txt:2: 1 column in this line, 2 in the first", true},
      {"@letter.txt", {}, "letter.txt:3: not a number: '0.2x'", true},
      {"@bad_value.txt", {}, "bad_value.txt:2: not a number: 'abc'", true},
      {"@range.txt",
       {},
       "range.txt:3: 1e-05 s is no period of 0 or from 0.0001 s to 10000 s",
       true},
      {"@empty.txt", {}, "no periods", false},
      {"@missing.txt", {}, "missing.txt: No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const period_grid g = parse(c.text);
    EXPECT_EQ(g.error, c.error);
    EXPECT_EQ(g.in_file, c.in_file);
    if (std::string(c.text) == "0.05,@plain.txt,nga") {
      // 0.05, 0.1 and 0.2 are nga periods too.
      ASSERT_EQ(g.periods.size(), 3U + nga_list.size() - 3U);
      EXPECT_EQ(g.periods[1], 0.1);
      EXPECT_EQ(g.periods[3], 0.01);
    } else {
      EXPECT_EQ(g.periods, c.periods);
    }
  }
}

// Periods outside 1e-4 s to 1e4 s (besides 0) are refused: NaN spectra below 5e-154 s in double
// and 3e-19 s in single, garbage from 1e12 s. Single precision stops at 20 s and says from 5 s on
// what it loses; more than 10000 periods are refused before any is made.
TEST(periods, range_and_count) {
  const struct {
    const char* text;
    bool single;
    const char* error;  // a prefix of it; empty: accepted
    bool note;
  } cases[] = {
      {"0,0.0001,10000", false, "", false},
      {"1e-5", false, "1e-05 s is no period of 0 or from 0.0001 s to 10000 s", false},
      {"1e-200", false, "1e-200 s is no period", false},
      {"1e-320", false, "1e-320 s is no period", false},
      {"1e308", false, "1e+308 s is no period", false},
      {"1e12", false, "1e+12 s is no period", false},
      {"10000.000001", false, "10000.000001 s is no period", false},
      {"-0.1", false, "-0.1 s is no period", false},
      {"nan", false, "nan s is no period", false},
      {"inf", false, "inf s is no period", false},
      {"log:0.00001:1:10", false, "1e-05 s is no period", false},
      {"log:1:1e5:10", false, "1e+05 s is no period", false},
      {"0,5,0.1", true, "", false},
      {"legacy", true, "", true},
      {"nga", true, "", true},
      {"5.01", true, "", true},
      {"20.5", true,
       "20.5 s is no period of 0 or from 0.0001 s to 20 s (single precision), beyond which single "
       "arithmetic is off by more than 0.6 % against double; use --precision double",
       false},
      {"100", false, "", false},
      {"log:0.05:15:10000000", false, "more than 10000 periods (the limit): 'log:0.05:15:10000000'",
       false},
      {"log:0.01:10:10000", false, "", false},
      {"legacy,log:20:1000:8000", false, "more than 10000 periods (the limit)", false},
      {"log:0.1:10:2.5", false, "log spacing needs a whole number N of 2 or more", false},
      {"log:0.1:10:1", false, "log spacing needs a whole number N of 2 or more", false},
      {"log:10:0.1:5", false, "log spacing needs 0 < MIN < MAX", false},
      {"log:0.1:10", false, "expected log:MIN:MAX:N", false},
      {"NGA", false, "'NGA' is no period, nor nga, legacy, log:MIN:MAX:N or @FILE", false},
      {"0.1,,0.2", false, "'' is no period", false},
      {"", false, "'' is no period", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.single ? " single" : ""));
    const period_grid g = parse(c.text, c.single);
    EXPECT_EQ(g.error.substr(0, std::string(c.error).size()), c.error);
    if (*c.error != '\0') {
      EXPECT_TRUE(g.periods.empty());
    }
    EXPECT_FALSE(g.in_file);
    EXPECT_EQ(!g.note.empty(), c.note) << g.note;
  }
  EXPECT_EQ(parse("log:0.01:10:10000").periods.size(), max_periods);
}

}  // namespace
}  // namespace spectra::batch
