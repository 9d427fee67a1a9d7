// spectra-batch on records it must refuse or read with a note: values beyond the precision of the
// run, the interval given beside a time column, files of no known format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {
namespace {

// What detection says of the COSMOS, CSMIP and GeoNet formats, tried before the columns.
const std::string others =
    "not COSMOS: line 1 has no '(Format v'; not CSMIP V2: line 1 does not start with 'Corrected "
    "accelerogram'; not GeoNet: line 1 has no 'accelerogram'; ";

launch batch(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

std::string table_with(const std::string& value) {
  std::string text = "time";
  std::string plain = "0", row = "0.01";
  for (int k = 1; k <= 21; ++k) {
    text += ",a" + std::to_string(k);
    plain += ",0.5";
    row += k == 5 ? "," + value : ",0.5";
  }
  return text + "\n" + plain + "\n" + row + "\n0.02" + plain.substr(1) + "\n";
}

const std::string at2_big =
    "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n"
    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  3, DT=   .0050 SEC,\n"
    "  .1234567E-02 1e39  0.1000000E+01\n";

// A value beyond single precision is refused on its line, before anything is computed, when the
// run is in single; in double it is computed. The other files are computed either way.
TEST(batch_readers, values_beyond_the_precision_refused_on_their_line) {
  scratch s;
  s.put("t.csv", table_with("1e39"));
  s.put("big.AT2", at2_big);
  s.put("ok.txt", "0 1\n0.01 2\n0.02 3\n");
  const outcome single = s.run(batch({"-p", "0.1", "-u", "g", "--precision", "single", "t.csv",
                                      "big.AT2", "ok.txt", "-o", "out.csv"}),
                               "");
  EXPECT_EQ(single.status, "exit 1");
  EXPECT_TRUE(same_bytes(
      "standard error",
      "spectra-batch: t.csv:3: the value of record 5 (a5) in row 2 is out of range for single "
      "precision (above 3.4028235e38 in magnitude)\n"
      "spectra-batch: big.AT2:5: number out of range for single precision (above 3.4028235e38 in "
      "magnitude): '1e39'\n",
      single.err));
  const outcome twice =
      s.run(batch({"-p", "0.1", "-u", "g", "t.csv", "big.AT2", "ok.txt", "-o", "out.csv"}), "");
  EXPECT_EQ(twice.status, "exit 0") << twice.err;
}

// --dt beside a time column replaces it, with a note where they differ; an AT2 file keeps its DT,
// with a note where it differs; a file of no known format says why.
TEST(batch_readers, notes_and_unknown_formats) {
  scratch s;
  s.put("two.txt", "0 1\n0.01 2\n0.02 3\n");
  s.put("r.AT2",
        "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n"
        "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  3, DT=   .0050 SEC,\n 1 2 3\n");
  s.put("four.txt", "# logger\nt a b c\n0 1 2 3\n");
  const outcome got =
      s.run(batch({"-p", "1", "-u", "g", "--dt", "0.02", "two.txt", "r.AT2", "four.txt"}), "");
  EXPECT_EQ(got.status, "exit 1");
  EXPECT_TRUE(same_bytes(
      "standard error",
      "spectra-batch: two.txt: the sampling interval given, 0.02 s, replaces its time column's "
      "step of 0.01 s\n"
      "spectra-batch: r.AT2: its header's DT of 0.005 s is used, not the sampling interval given\n"
      "spectra-batch: four.txt: unknown format (not AT2: it ends at line 3, within the four header "
      "lines; not a table: line 1 has 2 labels, not 22; not K-NET: line 1 does not start with "
      "'Origin Time'; not ESM: line 1 does not start with 'EVENT_NAME:'; not SMC: line 1 names no "
      "accelerogram, velocity or displacement; not BBP: line 2 is no row of time and three "
      "components; " +
          others +
          "not columns: line 3 has 4 columns); name the format with -f at2, table, knet, "
          "esm, smc, bbp, cosmos, csmip, geonet or columns\n",
      got.err));
}

}  // namespace
}  // namespace spectra::black_box
