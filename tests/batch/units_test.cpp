// spectra-batch's units: the unit each file states, -u IN for files that state none, the output
// unit every record is converted to, and the units the columns' names carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {
namespace {

// A decaying sum of sines, `n` samples: the values of a record in g.
std::vector<double> wave(int n, int seed) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    const double t = i * 0.01;
    v.push_back(0.3 * std::exp(-0.3 * t) *
                (std::sin(7.1 * t + seed) + 0.4 * std::sin(23.0 * t + 2 * seed)));
  }
  return v;
}

// An AT2 file of `values` whose line 3 names `unit`, each value printed with 17 digits.
std::string at2_text(const std::vector<double>& values, const std::string& unit) {
  std::string t =
      "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, 1/1/2000, TEST, 0\n"
      "ACCELERATION TIME SERIES IN UNITS OF " +
      unit + "\nNPTS=  " + std::to_string(values.size()) + ", DT=   .0100 SEC\n";
  char buf[40];
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.17G", values[i]);
    t += std::string(i % 5 == 0 ? "" : " ") + buf + (i % 5 == 4 ? "\n" : "");
  }
  return t + "\n";
}

// A one-column file of `values`.
std::string column_text(const std::vector<double>& values) {
  std::string t;
  char buf[40];
  for (const double v : values) {
    std::snprintf(buf, sizeof buf, "%.17G\n", v);
    t += buf;
  }
  return t;
}

std::vector<double> times(const std::vector<double>& values, double f) {
  std::vector<double> v;
  for (const double x : values) v.push_back(x * f);
  return v;
}

// The CSV's lines split at commas (no quoted fields in these tests).
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : split_lines(text)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

launch batch(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

// Expects the numbers of rows `got` and `want` (past the header, from field 3 on, where `want`
// has one) equal within a relative `tolerance`.
void expect_close(const std::vector<std::vector<std::string>>& got,
                  const std::vector<std::vector<std::string>>& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 1; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size());
    for (std::size_t f = 3; f < got[r].size(); ++f) {
      if (want[r][f].empty()) continue;
      const double a = std::strtod(got[r][f].c_str(), nullptr);
      const double b = std::strtod(want[r][f].c_str(), nullptr);
      EXPECT_LE(std::fabs(a - b), tolerance * std::fabs(b)) << "line " << r << " field " << f;
    }
  }
}

// An AT2 file in g rewritten in cm/s2 (header and values) gives, converted to g, the spectra of
// the original; each spelling of cm/s2 in line 3 is read so.
TEST(batch_units, at2_header_in_cm_s2_gives_the_spectra_in_g) {
  scratch s;
  const std::vector<double> g = wave(900, 3);
  s.put("g.AT2", at2_text(g, "G"));
  const std::string periods = "0,0.05,0.1,0.3,1,3";
  const outcome original =
      s.run(batch({"-p", periods, "-d", "0.02,0.05", "-u", ":g", "g.AT2"}), "");
  ASSERT_EQ(original.status, "exit 0") << original.err;
  for (const char* spelling : {"CM/S/S", "CM/SEC/SEC", "cm/s**2", "GAL"}) {
    SCOPED_TRACE(spelling);
    s.put("cm.AT2", at2_text(times(g, 980.665), spelling));
    const outcome got = s.run(batch({"-p", periods, "-d", "0.02,0.05", "-u", ":g", "cm.AT2"}), "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    EXPECT_EQ(got.err, "");
    expect_close(csv(got.out), csv(original.out), 1e-12);
  }
}

// A header naming a unit we do not know is refused on its line, and -u IN then gives the unit.
TEST(batch_units, unknown_header_unit_refused_unless_given) {
  scratch s;
  const std::vector<double> g = wave(300, 1);
  s.put("f.AT2", at2_text(g, "FURLONGS/S/S"));
  s.put("g.AT2", at2_text(g, "G"));
  const outcome refused = s.run(batch({"-p", "0.1,1", "f.AT2", "g.AT2"}), "");
  EXPECT_EQ(refused.status, "exit 1");
  EXPECT_EQ(refused.err,
            "spectra-batch: f.AT2:3: unit 'FURLONGS/S/S' in the header is not one of g, m/s2, "
            "cm/s2, gal, mm/s2; give it with -u\n");
  const auto rows = csv(refused.out);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[1][0], "g.AT2");

  const outcome given = s.run(batch({"-p", "0.1,1", "-u", "g", "f.AT2", "g.AT2"}), "");
  ASSERT_EQ(given.status, "exit 0") << given.err;
  EXPECT_EQ(given.err, "");
  const auto both = csv(given.out);
  ASSERT_EQ(both.size(), 5U);
  for (std::size_t r = 1; r <= 2; ++r) {
    EXPECT_EQ(both[r][0], "f.AT2");
    EXPECT_EQ(std::vector<std::string>(both[r].begin() + 1, both[r].end()),
              std::vector<std::string>(both[r + 2].begin() + 1, both[r + 2].end()));
  }
}

// -u IN is the unit of files that state none: a file stating its own keeps it, said once for
// that file when IN names another unit.
TEST(batch_units, u_in_applies_to_files_that_state_none) {
  scratch s;
  const std::vector<double> g = wave(400, 2);
  s.put("g.AT2", at2_text(g, "G"));
  s.put("gal.AT2", at2_text(times(g, 980.665), "GAL"));
  s.put("cm.txt", column_text(times(g, 980.665)));
  const std::string periods = "0.1,0.5,2";
  const outcome plain = s.run(batch({"-p", periods, "-u", ":cm/s2", "g.AT2"}), "");
  ASSERT_EQ(plain.status, "exit 0") << plain.err;

  // In g by its header, whatever -u IN says; gal is cm/s2 under another name.
  const outcome got = s.run(
      batch({"-p", periods, "--dt", "0.01", "-u", "cm/s2:cm/s2", "g.AT2", "gal.AT2", "cm.txt"}),
      "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(got.err,
            "spectra-batch: g.AT2 states its unit (g); -u cm/s2 applies to files that state "
            "none\n");
  const auto rows = csv(got.out), want = csv(plain.out);
  ASSERT_EQ(rows.size(), 1U + 3 * 3);
  for (std::size_t file = 0; file < 3; ++file) {
    SCOPED_TRACE(file);
    expect_close({rows[0], rows[1 + 3 * file], rows[2 + 3 * file], rows[3 + 3 * file]}, want,
                 1e-12);
  }
}

}  // namespace
}  // namespace spectra::black_box
