// The COSMOS reader: channels, units codes, orientations, blocks passed over, layouts, errors.
#include "records/cosmos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;

// One channel of a COSMOS file as the format describes it: 13 text lines, 100 integers in 10I8,
// 100 reals in 6F13.6, comment lines, then data blocks.
struct channel {
  std::string type = "Corrected acceleration";
  std::map<int, long> ints = {{2, 1}, {3, 4}, {50, 1}, {54, 360}};
  std::string interval_ms = "10.000000";  // Real(62)
  // This is the count printed on the comment-count line, and the number of "| comment" lines
  // written.
  int comments = 1;
  // Each block: its data line's count and words, then its value lines.
  std::vector<std::pair<std::string, std::string>> blocks = {
      {"       3 acceleration pts, approx    0 secs, units=cm/sec2(04),Format=(8F10.5)",
       "   -.00001    .00013   1.50000\n"}};
  // The trailer follows the last block's values.
  std::string trailer = "End-of-data for Chan  1 acceleration\n";
};

// The generated lines follow a fixed plan: 1-13 text, 14 the integer-header line, 15-24 the
// integers, 25 the real-header line and 26-42 the reals. Then come 43 the comment count, 44 the
// comment, 45 the block's data line, 46 its values and 47 the trailer. The errors test depends on
// these line numbers.
std::string text(const channel& c) {
  char line[96];
  std::snprintf(line, sizeof line, "%-25s (Format v01.20 with 13 text lines) Src: test\n",
                c.type.c_str());
  std::string s = line;
  for (int i = 2; i <= 12; ++i) s += "Text line " + std::to_string(i) + "\n";
  s += "Values used when parameter or data value is unknown/unspecified:   -999, -999.0\n";
  s += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
  for (int i = 1; i <= 100; ++i) {
    const auto it = c.ints.find(i);
    // Ten integers of width 8 per line, so 100 values fill 10 lines.
    std::snprintf(line, sizeof line, "%8ld", it == c.ints.end() ? -999L : it->second);
    s += line;
    if (i % 10 == 0) s += "\n";
  }
  s += " 100 Real-header values follow on  17 lines, Format= (6F13.6)\n";
  for (int i = 1; i <= 100; ++i) {
    if (i == 62) {
      // Real(62) is copied as text, so a case can supply an exponent form or -999.000000
      // unchanged.
      std::snprintf(line, sizeof line, "%13s", c.interval_ms.c_str());
    } else {
      std::snprintf(line, sizeof line, "%13.6f", -999.0);
    }
    s += line;
    // Six reals per line give 16 full lines plus one of four, the 17 lines the header line
    // announces.
    if (i % 6 == 0 || i == 100) s += "\n";
  }
  s +=
      "   " + std::to_string(c.comments) + " Comment line(s) follow, each starting with a \"|\":\n";
  for (int i = 0; i < c.comments; ++i) s += "| comment\n";
  // Each block writes its data line, then its values text, which already ends in a newline.
  for (const auto& [head, values] : c.blocks) s += head + "\n" + values;
  return s + c.trailer;
}

TEST(cosmos, one_channel) {
  const read_result r = read_cosmos(text(channel{}), "r.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 1U);
  // Named by its station channel number, as among others.
  EXPECT_EQ(r.records[0].name, "r.V2#1");
  EXPECT_EQ(r.records[0].channel, "1");
  // The 10.000000 ms of Real(62) becomes 0.01 s.
  EXPECT_EQ(bits(r.records[0].dt), bits(0.01));
  EXPECT_EQ(r.records[0].unit, base::unit::cm_s2);
  // Int(54) = 360 counts as horizontal.
  EXPECT_EQ(r.records[0].direction, component::horizontal);
  expect_values(r.records[0].acc, {"-.00001", ".00013", "1.50000"});
}

// Int(3) names the unit; Real(62) the interval in milliseconds.
TEST(cosmos, units_codes_and_interval) {
  struct {
    long code;
    base::unit unit;
    std::string ms;
    double dt;
  } cases[] = {
      {2, base::unit::g, "5.000000", 0.005},
      {4, base::unit::cm_s2, "20.000000", 0.02},
      {10, base::unit::gal, "   .5000000E+01", 0.005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    channel ch;
    // Units code 2 reads as g, 4 as cm/s2 and 10 as gal. The milliseconds may be in exponent form:
    // "   .5000000E+01" is 5 ms, or 0.005 s.
    ch.ints[3] = c.code;
    ch.interval_ms = c.ms;
    const read_result r = read_cosmos(text(ch), "r.v2c");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    EXPECT_EQ(r.records[0].unit, c.unit);
    // spectra-batch settles a run's unit from the head of each file before reading it.
    EXPECT_EQ(cosmos_head_unit(text(ch)), c.unit);
    // The interval in milliseconds divided by 1000 must match the expected dt bit for bit.
    EXPECT_EQ(bits(r.records[0].dt), bits(c.dt));
  }
}

// Int(54): azimuths 1-360 and the structure's axes are horizontal, 400-402 vertical; 0, -999 and
// 2000 (other) say nothing.
TEST(cosmos, orientation) {
  struct {
    long code;
    component comp;
  } cases[] = {
      {360, component::horizontal}, {90, component::horizontal},  {1, component::horizontal},
      {600, component::horizontal}, {701, component::horizontal}, {400, component::vertical},
      {401, component::vertical},   {402, component::vertical},   {0, component::unknown},
      {-999, component::unknown},   {2000, component::unknown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    channel ch;
    // Only Int(54) changes; every other header value keeps the default.
    ch.ints[54] = c.code;
    const read_result r = read_cosmos(text(ch), "r.V2");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    EXPECT_EQ(r.records[0].direction, c.comp);
  }
}

// Three channels: records named by the station channel number, or by place where it is unknown.
TEST(cosmos, several_channels) {
  channel a, b, c;
  b.ints[50] = 2;
  b.ints[54] = 400;
  c.ints[50] = 3;
  c.ints[54] = 90;
  // The blank line between the second and third channels is passed over.
  const read_result r = read_cosmos(text(a) + text(b) + "\n" + text(c), "d/f.V1");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 3U);
  EXPECT_EQ(r.records[0].name, "d/f.V1#1");
  EXPECT_EQ(r.records[1].name, "d/f.V1#2");
  EXPECT_EQ(r.records[2].name, "d/f.V1#3");
  EXPECT_EQ(r.records[1].direction, component::vertical);
  EXPECT_EQ(r.records[2].direction, component::horizontal);

  // With the channel numbers unknown, the records are named by their place in the file.
  a.ints[50] = -999;
  b.ints[50] = -999;
  const read_result unnumbered = read_cosmos(text(a) + text(b), "f.V1");
  ASSERT_FALSE(unnumbered.error.has_value()) << unnumbered.error->what;
  EXPECT_EQ(unnumbered.records[0].name, "f.V1#1");
  EXPECT_EQ(unnumbered.records[1].name, "f.V1#2");
  // One channel of no number keeps the path alone: its place would tell nothing.
  const read_result lone = read_cosmos(text(a), "f.V1");
  ASSERT_FALSE(lone.error.has_value()) << lone.error->what;
  EXPECT_EQ(lone.records[0].name, "f.V1");
  // A channel with no number also gets an empty channel field.
  EXPECT_EQ(lone.records[0].channel, "");
}

// A volume 2 file: velocity and displacement, with headers of their own or as further blocks of
// one header, are passed over.
TEST(cosmos, velocity_and_displacement_passed_over) {
  channel acc, vel, dis;
  vel.type = "Velocity data";
  vel.ints[2] = 2;
  // Units code 5, the cm/sec of its data line, is not one of the acceleration codes.
  vel.ints[3] = 5;
  vel.blocks = {{"       2 velocity     pts, approx    0 secs, units=cm/sec(05),Format=(8F10.5)",
                 "   1.00000   2.00000\n"}};
  dis.type = "Displacement data";
  dis.ints[2] = 3;
  dis.ints[3] = 6;
  dis.blocks = {{"       1 displacement pts, approx    0 secs, units=cm(06),Format=(8F10.5)",
                 "   3.00000\n"}};
  // Each of the three channels has its own header, and only the acceleration one yields a record.
  const read_result own = read_cosmos(text(acc) + text(vel) + text(dis), "r.V2");
  ASSERT_FALSE(own.error.has_value()) << own.error->what;
  ASSERT_EQ(own.records.size(), 1U);
  EXPECT_EQ(own.records[0].name, "r.V2#1");
  expect_values(own.records[0].acc, {"-.00001", ".00013", "1.50000"});

  channel one;
  // One header followed by three blocks in turn: acceleration, velocity, displacement.
  one.blocks.push_back(vel.blocks[0]);
  one.blocks.push_back(dis.blocks[0]);
  const read_result shared = read_cosmos(text(one), "r.V2");
  ASSERT_FALSE(shared.error.has_value()) << shared.error->what;
  ASSERT_EQ(shared.records.size(), 1U);
  expect_values(shared.records[0].acc, {"-.00001", ".00013", "1.50000"});

  expect_error(read_cosmos(text(vel), "v.V2"), "v.V2", 14,
               "a velocity file, not an acceleration record");
}

// Values that touch, other widths, CR LF, a trailer of the older kind, comment lines with a
// leading blank.
TEST(cosmos, layouts) {
  channel c;
  // In 2E11.4 the values are 11 characters wide with no blank between them, so
  // "1.5057E+00-2.2223E+00" holds two values. Four values spread over three lines.
  c.blocks = {{"       4 acceleration pts, approx    0 secs, units=cm/sec2(04),Format=(2E11.4)",
               " 1.5057E+00-2.2223E+00\n 3.0000E-01\n 4.0000E-01\n"}};
  // A trailer starting with "/&" is also accepted after the values.
  c.trailer = "/&  ----------  End of data for channel  1  ----------\n";
  const read_result r = read_cosmos(text(c), "r.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  expect_values(r.records[0].acc, {"1.5057E+00", "-2.2223E+00", "3.0000E-01", "4.0000E-01"});

  std::string crlf;
  // A carriage return is put before every newline, so each line ends in CR LF.
  for (const char ch : text(channel{})) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const read_result rc = read_cosmos(crlf, "r.V2");
  ASSERT_FALSE(rc.error.has_value()) << rc.error->what;
  expect_values(rc.records[0].acc, {"-.00001", ".00013", "1.50000"});
}

// Every refusal names its line.
TEST(cosmos, errors) {
  // The generated lines of the unchanged channel, so each refusal's line follows the plan in
  // text().
  const std::string good = text(channel{});
  struct {
    std::string bytes;
    long line;
    std::string what;
  } cases[] = {
      {"", 0, "an empty file"},
      {"Corrected acceleration\n", 1, "not the first line of a COSMOS text header: no '(Format v'"},
      {"Corrected acceleration (Format v01.20) \n", 1,
       "the text header gives no count of its lines ('with 13 text lines')"},
      {good.substr(0, good.find("Text line 5")), 4,
       "the file ends before the end of the text header"},
      {[&] {
         std::string s = good;
         // The header now announces 20 integers, too few to reach Int(54).
         s.replace(s.find(" 100 Integer"), 4, "  20");
         return s;
       }(),
       14, "the integer header holds 20 values, fewer than the 54 this reads"},
      {[&] {
         std::string s = good;
         s.replace(s.find("Integer-header"), 7, "Integra");
         return s;
       }(),
       14,
       "no integer-header line ('100 Integer-header values follow on 10 lines, Format= (10I8)')"},
      {[&] {
         channel c;
         c.ints[3] = 50;
         return text(c);
       }(),
       14, "units code 50 is not an acceleration unit read (2 g, 4 cm/s2, 10 gal)"},
      {[&] {
         channel c;
         c.interval_ms = "-999.000000";
         return text(c);
       }(),
       25,
       "Real(62), the sampling interval in milliseconds, is '-999.000000', not a positive number"},
      {[&] {
         channel c;
         c.blocks[0].second = "   -.00001    .0001x\n";
         return text(c);
       }(),
       46, "not a number: '.0001x'"},
      {[&] {
         channel c;
         c.blocks[0].second = "   -.00001\n";
         c.trailer = "";
         return text(c);
       }(),
       46, "the file ends after 1 of the 3 values of the acceleration"},
      {[&] {
         channel c;
         // A fourth value beyond the three the data line declares.
         c.blocks[0].second = "   -.00001    .00013   1.50000   2.00000\n";
         return text(c);
       }(),
       46, "more values than the 3 of the acceleration"},
      {good + "junk\n", 48, "not the first line of a COSMOS text header: no '(Format v'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(read_cosmos(c.bytes, "e.V2"), "e.V2", c.line, c.what);
  }
}

TEST(cosmos, detection) {
  std::string why;
  // `why` receives the reason for a refusal, streamed here only if detection fails.
  EXPECT_TRUE(is_cosmos(text(channel{}), why)) << why;
  EXPECT_FALSE(is_cosmos("Corrected acceleration\n", why));
  EXPECT_EQ(why, "line 1 has no '(Format v'");
}

}  // namespace
}  // namespace spectra::records
