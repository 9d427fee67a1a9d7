// The K-NET and KiK-net reader: header variants, the scale factor and the mean, channels, errors.
#include "records/knet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/detect.h"
#include "records/read.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::expect_error;
using testing::format_named;
using testing::temp_folder;

// A K-NET file as NIED's description lays it out: 17 header lines, keys in 18 columns, then
// counts eight a line. `lon` is "Lon." (K-NET) or "Long." (KiK-net), as both are published.
std::string knet_text(const std::string& dir, const std::string& counts,
                      const std::string& freq = "100Hz",
                      const std::string& scale = "3920(gal)/6182761", const std::string& eol = "\n",
                      const std::string& lon = "Lon.") {
  // Keys fill 18 columns and values start at column 19: 'Lon.' takes 14 blanks, 'Long.' 13.
  const std::string pad = std::string(18 - lon.size(), ' ');
  const std::vector<std::string> header = {
      "Origin Time       2001/02/03 04:05:00",
      "Lat.              37.000",
      lon + pad + "142.000",
      "Depth. (km)       30",
      "Mag.              5.5",
      "Station Code      XYZ001",
      "Station Lat.      38.0000",
      "Station " + lon + std::string(10 - lon.size(), ' ') + "141.0000",
      "Station Height(m) 10",
      "Record Time       2001/02/03 04:05:30",
      "Sampling Freq(Hz) " + freq,
      "Duration Time(s)  60",
      "Dir.              " + dir,
      "Scale Factor      " + scale,
      "Max. Acc. (gal)   1.000",
      "Last Correction   2001/02/03 04:05:15",
      "Memo.             ",
  };
  std::string text;
  for (const std::string& line : header) text += line + eol;
  // Counts are appended as given, with the caller's own line breaks. An empty string leaves only
  // the header.
  return text + counts;
}

// The samples as the reader's comment states them: (count - mean) * numerator / denominator.
std::vector<double> expected(const std::vector<long>& counts, double numerator,
                             double denominator) {
  long sum = 0;
  for (const long c : counts) sum += c;
  // The mean is taken in double over the summed longs. For example, the ten counts in
  // header_variants sum to 81046, giving a mean of 8104.6.
  const double mean = static_cast<double>(sum) / static_cast<double>(counts.size());
  std::vector<double> out;
  for (const long c : counts)
    out.push_back((static_cast<double>(c) - mean) * (numerator / denominator));
  return out;
}

TEST(knet, header_variants_and_channels) {
  const std::string counts =
      "    8009     9006     7998     8001     8009     8007     8002     8005\n"
      "    8006     8003\n";
  // The same counts as the text above, used to build the expected samples.
  const std::vector<long> values = {8009, 9006, 7998, 8001, 8009, 8007, 8002, 8005, 8006, 8003};
  struct {
    std::string name, text, channel;
    component direction;
    double dt;
  } cases[] = {
      {"K-NET N-S", knet_text("N-S", counts), "NS", component::horizontal, 0.01},
      {"K-NET E-W, CR LF", knet_text("E-W", counts, "100Hz", "3920(gal)/6182761", "\r\n"), "EW",
       component::horizontal, 0.01},
      {"K-NET U-D", knet_text("U-D", counts), "UD", component::vertical, 0.01},
      {"KiK-net Long., channel 4",
       knet_text("4", counts, "200Hz", "3920(gal)/6182761", "\n", "Long."), "NS2",
       component::horizontal, 0.005},
      {"KiK-net channel 3", knet_text("3", counts, "200Hz"), "UD1", component::vertical, 0.005},
      {"KiK-net channel 2", knet_text("2", counts), "EW1", component::horizontal, 0.01},
  };
  // Every case reads the same counts and scale, so one expected vector serves all. The interval is
  // 1/frequency: 100Hz gives 0.01 s and 200Hz 0.005 s. Dir. maps N-S, E-W, U-D to NS, EW, UD and
  // KiK-net channels 2, 3, 4 to EW1, UD1, NS2, with U-D and 3 vertical.
  const std::vector<double> want = expected(values, 3920, 6182761);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const format_entry* f = detect(c.text, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(f->name, "knet");
    // The record takes the path given as its name, not a name built from the header.
    const read_result r = read_knet(c.text, "d/XYZ0010102030405.NS");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    const record& rec = r.records[0];
    EXPECT_EQ(rec.name, "d/XYZ0010102030405.NS");
    EXPECT_EQ(rec.channel, c.channel);
    EXPECT_EQ(rec.direction, c.direction);
    EXPECT_EQ(rec.unit, base::unit::gal);
    EXPECT_EQ(bits(rec.dt), bits(c.dt));
    ASSERT_EQ(rec.acc.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(bits(rec.acc[i]), bits(want[i])) << i;
  }
}

// The mean of the record is taken out, as NIED's maximum acceleration is: a constant record
// reads as zeros, and the scale factor's numerator and denominator each count.
TEST(knet, mean_removed_and_scale_applied) {
  // Three equal counts have mean 100, so every sample is 0.
  const read_result flat = read_knet(knet_text("N-S", "  100  100  100\n"), "f.NS");
  ASSERT_FALSE(flat.error.has_value()) << flat.error->what;
  for (const double a : flat.records[0].acc) EXPECT_EQ(bits(a), bits(0.0));
  const read_result r =
      read_knet(knet_text("E-W", "  -2  0  2\n", "100Hz", "2000(gal)/8388608"), "f.EW");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  // One count's worth in gal is 2000/8388608. Counts -2, 0, 2 have mean 0, so they scale straight
  // to -2, 0 and 2 steps.
  const double step = 2000.0 / 8388608.0;
  ASSERT_EQ(r.records[0].acc.size(), 3U);
  EXPECT_EQ(bits(r.records[0].acc[0]), bits(-2 * step));
  EXPECT_EQ(bits(r.records[0].acc[1]), bits(0.0));
  EXPECT_EQ(bits(r.records[0].acc[2]), bits(2 * step));
}

TEST(knet, errors_name_their_line) {
  const std::string counts = "  1  2  3\n";
  std::string short_header = knet_text("N-S", "");
  short_header.resize(short_header.find("Memo."));
  std::string no_freq = knet_text("N-S", counts);
  // Replaces the 17-character key with one of the same length, so columns stay aligned and only
  // the key's words differ.
  no_freq.replace(no_freq.find("Sampling Freq(Hz)"), 17, "Sampling Rate    ");
  struct {
    std::string name, text;
    long line;
    std::string what;
  } cases[] = {
      {"header cut short", short_header, 16, "the file ends within the 17 header lines"},
      {"no sampling frequency", no_freq, 11, "no 'Sampling Freq(Hz)' in header line 11"},
      {"zero frequency", knet_text("N-S", counts, "0Hz"), 11,
       "sampling frequency '0Hz' is not a rate above 0 Hz"},
      {"frequency in words", knet_text("N-S", counts, "fast"), 11,
       "sampling frequency 'fast' is not a rate above 0 Hz"},
      {"unknown direction", knet_text("X-Y", counts), 13,
       "direction 'X-Y' is none of N-S, E-W, U-D or a KiK-net channel 1 to 6"},
      {"scale in another unit", knet_text("N-S", counts, "100Hz", "3920(cm/s2)/6182761"), 14,
       "scale factor '3920(cm/s2)/6182761' is not NUMERATOR(gal)/DENOMINATOR, both above 0"},
      {"scale over zero", knet_text("N-S", counts, "100Hz", "3920(gal)/0"), 14,
       "scale factor '3920(gal)/0' is not NUMERATOR(gal)/DENOMINATOR, both above 0"},
      {"a count with decimals", knet_text("N-S", "  1  2\n  3.5\n"), 19, "not a count: '3.5'"},
      {"a word among the counts", knet_text("N-S", "  1  x2\n"), 18, "not a count: 'x2'"},
      {"no counts", knet_text("N-S", "\n"), 17, "no counts after the 17 header lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_knet(c.text, "r.NS"), "r.NS", c.line, c.what);
  }
}

// Through the table: -f knet and detection give the same record, the header's unit is known
// before the read, and an interval given that differs is said.
TEST(knet, read_through_the_table) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.write("XYZ001.EW", knet_text("E-W", "  1  2  3  4\n"));
  const read_result a = read_file(path, nullptr, std::nullopt);
  // The format is named with an interval of 0.02 s, yet the header's 0.01 s still wins and one
  // note says so. The samples must match the detected read.
  const read_result b = read_file(path, format_named("knet"), 0.02);
  ASSERT_FALSE(a.error.has_value()) << a.error->what;
  ASSERT_FALSE(b.error.has_value()) << b.error->what;
  EXPECT_EQ(a.records[0].acc, b.records[0].acc);
  ASSERT_EQ(b.notes.size(), 1U);
  EXPECT_EQ(b.notes[0], path +
                            ": its header's sampling interval of 0.01 s is used, not the sampling "
                            "interval given");
  // The header's unit, gal, is known before a read, through detection.
  const unit_in_head head = read_unit_in_head(path, nullptr);
  EXPECT_TRUE(head.read && head.states);
  EXPECT_EQ(head.unit, base::unit::gal);
}

}  // namespace
}  // namespace spectra::records
