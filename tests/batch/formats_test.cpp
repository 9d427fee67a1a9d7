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

launch batch(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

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
      s.run(batch({"-p", "0.2,1", "--rotd", "50", "--pairs", "auto", "ST01.acc.bbp"}), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_TRUE(same_bytes(
      "standard error",
      "spectra-batch: ST01.acc.bbp#UP: a vertical component ('UP'), left out of the pairs\n",
      got.err));
  // The file's two horizontal records against the same samples in two files paired by hand.
  const outcome ref = s.run(batch({"-p", "0.2,1", "--rotd", "50", "-u", "cm/s2", "--pair",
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
      s.run(batch({"-p", "0.5", "--rotd", "50", "--pairs", "auto", "XYZ0010102030405.EW",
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

}  // namespace
}  // namespace spectra::black_box
