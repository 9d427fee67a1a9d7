// spectra-batch on the agencies' formats: a file of three components gives a record each, its two
// horizontal ones pair with each other under --pairs auto, its vertical one is left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {
namespace {

// The fields of each CSV line (the record names hold no comma here).
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : split_lines(text)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else if (c != '"') {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// The rows of record `name`, its name left out.
std::vector<std::vector<std::string>> rows_named(const std::string& out, const std::string& name) {
  std::vector<std::vector<std::string>> found;
  for (auto row : rows_of(out)) {
    if (row[0] != name) continue;
    row.erase(row.begin());
    found.push_back(row);
  }
  return found;
}

TEST(batch_formats, components_of_one_file_pair_with_each_other) {
  scratch s;
  std::string bbp =
      "# Sim stat=ST01\n#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n";
  std::string n, e;
  char line[160];
  for (int i = 0; i < 300; ++i) {
    const double t = i * 0.01;
    const double vn = std::sin(7.0 * t) * std::exp(-t), ve = std::cos(11.0 * t) * std::exp(-t);
    const double vu = 0.3 * std::sin(17.0 * t);
    std::snprintf(line, sizeof line, "%9.2f %15.6E %15.6E %15.6E\n", t, vn, ve, vu);
    bbp += line;
    std::snprintf(line, sizeof line, "%.2f %.6E\n", t, vn);
    n += line;
    std::snprintf(line, sizeof line, "%.2f %.6E\n", t, ve);
    e += line;
  }
  s.put("ST01.acc.bbp", bbp);
  s.put("n.txt", n);
  s.put("e.txt", e);
  const outcome got =
      s.run(with_args({"-p", "0.2,1", "--rotd", "50", "--pairs", "auto", "ST01.acc.bbp"}), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_TRUE(same_bytes(
      "standard error",
      "spectra-batch: ST01.acc.bbp#UP: a vertical component ('UP'), left out of the pairs\n",
      got.err));
  // The file's two horizontal records against the same samples in two files paired by hand.
  const outcome ref = s.run(with_args({"-p", "0.2,1", "--rotd", "50", "-u", "cm/s2", "--pair",
                                       "n.txt,e.txt", "n.txt", "e.txt"}),
                            "");
  ASSERT_EQ(ref.status, "exit 0") << ref.err;
  const auto pair = rows_named(got.out, "ST01.acc.bbp#N+ST01.acc.bbp#E");
  EXPECT_FALSE(pair.empty()) << got.out;
  EXPECT_EQ(pair, rows_named(ref.out, "n.txt+e.txt"));
  EXPECT_EQ(rows_named(got.out, "ST01.acc.bbp#N"), rows_named(ref.out, "n.txt"));
  EXPECT_EQ(rows_named(got.out, "ST01.acc.bbp#E"), rows_named(ref.out, "e.txt"));
  EXPECT_FALSE(rows_named(got.out, "ST01.acc.bbp#UP").empty());
}

// A file of one component pairs by its name as before: K-NET's .EW with .NS, .UD left out.
TEST(batch_formats, one_component_files_pair_by_name) {
  scratch s;
  const auto knet = [](const std::string& dir) {
    std::string t;
    for (const char* key :
         {"Origin Time       2001/02/03 04:05:00", "Lat.              37.0",
          "Lon.              142.0", "Depth. (km)       30", "Mag.              5.5",
          "Station Code      XYZ001", "Station Lat.      38.0", "Station Lon.      141.0",
          "Station Height(m) 10", "Record Time       2001/02/03 04:05:30"}) {
      t += std::string(key) + "\n";
    }
    t += "Sampling Freq(Hz) 100Hz\nDuration Time(s)  60\nDir.              " + dir +
         "\nScale Factor      3920(gal)/6182761\nMax. Acc. (gal)   1.0\n"
         "Last Correction   2001/02/03 04:05:15\nMemo.\n";
    for (int i = 0; i < 40; ++i) t += "  " + std::to_string((i * 37 + dir[0]) % 200 - 100) + "\n";
    return t;
  };
  s.put("XYZ0010102030405.EW", knet("E-W"));
  s.put("XYZ0010102030405.NS", knet("N-S"));
  s.put("XYZ0010102030405.UD", knet("U-D"));
  const outcome got =
      s.run(with_args({"-p", "0.5", "--rotd", "50", "--pairs", "auto", "XYZ0010102030405.EW",
                       "XYZ0010102030405.NS", "XYZ0010102030405.UD"}),
            "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_TRUE(same_bytes("standard error",
                         "spectra-batch: XYZ0010102030405.UD: a vertical component ('UD'), left "
                         "out of the pairs\n",
                         got.err));
  EXPECT_FALSE(rows_named(got.out, "XYZ0010102030405.EW+XYZ0010102030405.NS").empty()) << got.out;
  // The header names the unit of the records, gal.
  EXPECT_NE(got.out.find("sa_cm_s2"), std::string::npos) << got.out.substr(0, 200);
}

// A GeoNet V2A file of the components named: 16 text lines (line 13 names the component), 40
// integers in 10I8 (34 to 36 the counts of acceleration, velocity and displacement), 60 reals in
// 10F8 (26 the interval), then the values in fields of 8, ten a line.
std::string geonet_file(const std::vector<std::string>& components) {
  std::string t;
  char field[32];
  int k = 0;
  for (const std::string& c : components) {
    t += "Corrected accelerogram 20990101_000000_TEST_20 GNS Science\n";
    for (int i = 2; i <= 16; ++i) t += i == 13 ? "Component " + c + "\n" : "Text\n";
    for (int i = 1; i <= 40; ++i) {
      std::snprintf(field, sizeof field, "%8d%s",
                    i == 34              ? 30
                    : i == 35 || i == 36 ? 1
                                         : 0,
                    i % 10 == 0 ? "\n" : "");
      t += field;
    }
    for (int i = 1; i <= 60; ++i) {
      std::snprintf(field, sizeof field, "%8.4f%s", i == 26 ? 0.01 : 0.0, i % 10 == 0 ? "\n" : "");
      t += field;
    }
    for (int i = 0; i < 32; ++i) {
      const double v = i < 30 ? 100.0 * std::sin(0.7 * i + k) : 0.0;
      std::snprintf(field, sizeof field, "%8.2f%s", v, i % 10 == 9 || i >= 29 ? "\n" : "");
      t += field;
    }
    ++k;
  }
  return t;
}

// --pairs auto decides by what a file holds: the two horizontal records of a file of several
// components pair with each other, whatever its name; files of one component pair by their names,
// and a lone one says what its name gives.
TEST(batch_formats, pairs_by_what_a_file_holds) {
  const std::vector<std::string> three = {"N28W  Longitudinal", "S62W  Transverse",
                                          "Up    Vertical"};
  struct {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    std::string status, err;
    std::vector<std::string> pairs;
  } cases[] = {
      {"three components in one file",
       {{"20990101_000000_TEST_20.V2A", three}},
       "exit 0",
       "spectra-batch: 20990101_000000_TEST_20.V2A#Up: a vertical component ('Up'), left out of "
       "the pairs\n",
       {"20990101_000000_TEST_20.V2A#N28W+20990101_000000_TEST_20.V2A#S62W"}},
      // 146 and 056 read as azimuths 90 degrees apart.
      {"files of three whose names would pair",
       {{"CE89146.V2A", three}, {"CE89056.V2A", three}},
       "exit 0",
       "spectra-batch: CE89146.V2A#Up: a vertical component ('Up'), left out of the pairs\n"
       "spectra-batch: CE89056.V2A#Up: a vertical component ('Up'), left out of the pairs\n",
       {"CE89146.V2A#N28W+CE89146.V2A#S62W", "CE89056.V2A#N28W+CE89056.V2A#S62W"}},
      {"one component a file, paired by name",
       {{"ST02.HNE.V2A", {"N90E"}}, {"ST02.HNN.V2A", {"N00E"}}, {"ST02.HNZ.V2A", {"Up"}}},
       "exit 0",
       "spectra-batch: ST02.HNZ.V2A: a vertical component ('HNZ'), left out of the pairs\n",
       {"ST02.HNE.V2A+ST02.HNN.V2A"}},
      {"one component alone",
       {{"LONE.V2A", {"N00E"}}},
       "exit 1",
       "spectra-batch: LONE.V2A: no component code in the name to pair it by (an azimuth such as "
       "090 or 360, N or E, NS or EW, HN1 or HN2, H1 or H2, X or Y, L or T)\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    std::vector<std::string> args = {"-p", "0.5", "-s", "psa", "--rotd", "50", "--pairs", "auto"};
    for (const auto& [file, components] : c.files) {
      s.put(file, geonet_file(components));
      args.push_back(file);
    }
    const outcome got = s.run(with_args(args), "");
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_TRUE(same_bytes("standard error", c.err, got.err));
    std::vector<std::string> pairs;
    for (const auto& row : rows_of(got.out)) {
      if (row[0].find('+') != std::string::npos) pairs.push_back(row[0]);
    }
    EXPECT_EQ(pairs, c.pairs) << got.out;
  }
}

}  // namespace
}  // namespace spectra::black_box
