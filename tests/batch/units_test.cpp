// spectra-batch's units: the unit each file states, -u IN for files that state none, the output
// unit every record is converted to, and the units the columns' names carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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
    EXPECT_EQ(got.err,
              "spectra-batch: periods below 10 dt (0.1 s for cm.AT2): peaks between samples are "
              "missed; see --oversample\n");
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

// Records in different units, or of a known and an unknown unit, stop the run before anything is
// computed (status 2, no output file) unless OUT is given; records of unknown unit cannot be
// converted to OUT.
TEST(batch_units, mixed_units_need_out) {
  scratch s;
  const std::vector<double> g = wave(300, 4);
  s.put("g.AT2", at2_text(g, "G"));
  s.put("cm.AT2", at2_text(times(g, 980.665), "CM/S/S"));
  s.put("m.AT2", at2_text(times(g, 9.80665), "M/S/S"));
  s.put("gal.AT2", at2_text(times(g, 980.665), "GAL"));
  s.put("x.txt", column_text(g));
  const std::string unknown =
      "(x.txt states none): give the unit of files that state none with -u ";
  struct {
    std::vector<std::string> args;
    std::string status, err;
  } cases[] = {
      {{"g.AT2", "cm.AT2"},
       "exit 2",
       "spectra-batch: records in g and cm/s2: give the output unit with -u IN:OUT or -u :OUT\n"},
      {{"cm.AT2", "g.AT2", "gal.AT2", "m.AT2"},
       "exit 2",
       "spectra-batch: records in cm/s2, g and m/s2: give the output unit with -u IN:OUT or -u "
       ":OUT\n"},
      {{"g.AT2", "x.txt"},
       "exit 2",
       "spectra-batch: records in g and of unknown unit " + unknown + "IN\n"},
      {{"-u", ":g", "x.txt"},
       "exit 2",
       "spectra-batch: records of unknown unit " + unknown + "IN:OUT\n"},
      {{"-u", ":g", "g.AT2", "cm.AT2", "m.AT2", "gal.AT2"}, "exit 0", ""},
      {{"-u", "cm/s2", "cm.AT2", "gal.AT2", "x.txt"}, "exit 0", ""},
      {{"-u", "g:m/s2", "g.AT2", "cm.AT2", "x.txt"},
       "exit 0",
       "spectra-batch: cm.AT2 states its unit (cm/s2); -u g applies to files that state none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"-p", "0.2,1", "--dt", "0.01", "-o", "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::filesystem::remove(s.work() / "out.csv");
    const outcome got = s.run(batch(args), "");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(std::filesystem::exists(s.work() / "out.csv"), c.status == "exit 0");
  }
  // Every record converted to one unit: the same spectra from each file.
  const outcome got =
      s.run(batch({"-p", "0.2,1", "-u", ":g", "g.AT2", "cm.AT2", "m.AT2", "gal.AT2"}), "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  const auto rows = csv(got.out);
  ASSERT_EQ(rows.size(), 9U);
  for (std::size_t file = 1; file < 4; ++file) {
    SCOPED_TRACE(file);
    expect_close({rows[0], rows[1 + 2 * file], rows[2 + 2 * file]}, {rows[0], rows[1], rows[2]},
                 1e-12);
  }
}

// Every number column names its unit, in the output's unit system, in both layouts and for RotD;
// with records of unknown unit the names stay bare, said once on standard error.
TEST(batch_units, columns_name_their_units) {
  scratch s;
  const std::vector<double> g = wave(300, 5);
  s.put("a_090.AT2", at2_text(g, "G"));
  s.put("a_360.AT2", at2_text(times(g, -0.5), "G"));
  s.put("x.txt", column_text(g));
  s.put("y.txt", column_text(times(g, 2.0)));
  const std::string rotd = ",rotd5.5_@,rotd50_@,rotd100_@,rotd00_angle_deg,rotd100_angle_deg";
  struct {
    std::vector<std::string> args;
    std::string a, v, d;
  } cases[] = {
      {{"a_090.AT2", "a_360.AT2"}, "g", "m_s", "m"},
      {{"-u", ":m/s2", "a_090.AT2", "a_360.AT2"}, "m_s2", "m_s", "m"},
      {{"-u", ":cm/s2", "a_090.AT2", "a_360.AT2"}, "cm_s2", "cm_s", "cm"},
      {{"-u", ":gal", "a_090.AT2", "a_360.AT2"}, "cm_s2", "cm_s", "cm"},
      {{"-u", "mm/s2", "x.txt", "y.txt"}, "mm_s2", "mm_s", "mm"},
      {{"x.txt", "y.txt"}, "", "", ""},
  };
  const auto named = [](std::string text, const std::string& unit) {
    // "_@" stands for the unit's place: "_g", or nothing where the unit is unknown.
    for (std::size_t at; (at = text.find("_@")) != std::string::npos;)
      text.replace(at, 2, unit.empty() ? "" : "_" + unit);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " in " + c.a);
    // The pair's files are inputs too; --pair comes last, as it takes the words after it.
    std::vector<std::string> args = {"-p", "0.1,1", "--dt", "0.01", "--rotd", "5.5,50,100"};
    args.insert(args.end(), c.args.begin(), c.args.end() - 2);
    args.insert(args.end(), {"--pair", c.args[c.args.size() - 2] + "," + c.args.back()});
    const outcome got = s.run(batch(args), "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    EXPECT_EQ(got.err, c.a.empty()
                           ? "spectra-batch: no unit is known for the records (give it with "
                             "-u IN): the spectra are in the input's unit, sv and psv in "
                             "it times s, sd times s2, and their columns name no unit\n"
                           : "");
    const std::string spectra = named("sa_@,sv_#,sd_$,psa_@,psv_#", c.a);
    std::string want = "record,damping,period_s," + spectra + named(rotd, c.a) + "\n";
    for (const auto& [mark, unit] : {std::pair{"_#", c.v}, std::pair{"_$", c.d}}) {
      for (std::size_t at; (at = want.find(mark)) != std::string::npos;)
        want.replace(at, 2, unit.empty() ? "" : "_" + unit);
    }
    EXPECT_EQ(split_lines(got.out).at(0), want);

    args.insert(args.begin(), {"--layout", "wide", "-s", "sa,sd"});
    const outcome wide = s.run(batch(args), "");
    ASSERT_EQ(wide.status, "exit 0") << wide.err;
    std::string wide_head = "record,damping";
    for (const std::string& column :
         {named("sa_@", c.a), named("sd_@", c.d), named("rotd5.5_@", c.a), named("rotd50_@", c.a),
          named("rotd100_@", c.a), std::string("rotd00_angle_deg"),
          std::string("rotd100_angle_deg")}) {
      for (const char* t : {"0.1", "1"}) wide_head += "," + column + "@" + t;
    }
    EXPECT_EQ(split_lines(wide.out).at(0), wide_head + "\n");
  }
}

// Parts of a sharded run carry the unit-named header; --merge joins them under it, and refuses a
// part whose header names other units (its files were rewritten between the shards).
TEST(batch_units, merge_compares_unit_named_headers) {
  scratch s;
  const std::vector<double> g = wave(300, 6);
  std::vector<std::string> files;
  for (int k = 0; k < 4; ++k) {
    files.push_back("r" + std::to_string(k) + ".AT2");
    s.put(files.back(), at2_text(times(g, 1.0 + k), "G"));
  }
  const auto shard = [&](const char* part) {
    std::vector<std::string> args = {"-p", "0.1,1", "--shard", part, "--output-dir", "parts"};
    args.insert(args.end(), files.begin(), files.end());
    return s.run(batch(args), "");
  };
  ASSERT_EQ(shard("0/2").status, "exit 0");
  ASSERT_EQ(shard("1/2").status, "exit 0");
  const outcome merged = s.run(
      batch({"--merge", "parts/part-0-of-2.csv", "parts/part-1-of-2.csv", "-o", "all.csv"}), "");
  ASSERT_EQ(merged.status, "exit 0") << merged.err;
  std::vector<std::string> args = {"-p", "0.1,1", "-o", "whole.csv"};
  args.insert(args.end(), files.begin(), files.end());
  ASSERT_EQ(s.run(batch(args), "").status, "exit 0");
  EXPECT_TRUE(same_bytes("merged", slurp(s.work() / "whole.csv"), slurp(s.work() / "all.csv")));
  EXPECT_EQ(split_lines(slurp(s.work() / "all.csv")).at(0),
            "record,damping,period_s,sa_g,sv_m_s,sd_m,psa_g,psv_m_s\n");

  for (int k = 0; k < 4; ++k)
    s.put(files[static_cast<std::size_t>(k)], at2_text(times(g, 980.665 * (1.0 + k)), "CM/S/S"));
  ASSERT_EQ(shard("1/2").status, "exit 0");
  const outcome refused = s.run(
      batch({"--merge", "parts/part-0-of-2.csv", "parts/part-1-of-2.csv", "-o", "all2.csv"}), "");
  EXPECT_EQ(refused.status, "exit 1");
  EXPECT_EQ(refused.err,
            "spectra-batch: parts/part-1-of-2.csv: its header differs from that of "
            "parts/part-0-of-2.csv\n");
}

}  // namespace
}  // namespace spectra::black_box
