// The CSMIP volume 2 reader: data lines of both ages, channels, orientations, layouts, errors.
#include "records/csmip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::expect_error;
using testing::expect_values;

// One channel as the description lays it out: 25 text lines, 100 integers (16I5), 100 reals
// (8F10), the acceleration's data line and values, velocity and displacement likewise, `/&`.
struct channel {
  std::string chan = "Chan  1:  90 Deg";
  // The data line gives the count, the interval in seconds, the unit and a format.
  std::string accel_line =
      "    3 points of accel data equally spaced at  .020 sec, in cm/sec2. (8f10.6)";
  std::string accel = "   .001046  -.001378  1.500000\n";
  std::string veloc_line =
      "    2 points of veloc data equally spaced at  .020 sec, in cm/sec.  (8f10.7)";
  std::string veloc = "  1.000000  2.000000\n";
  std::string displ_line =
      "    1 points of displ data equally spaced at  .020 sec, in cm.      (8f10.7)";
  std::string displ = "  3.000000\n";
  // The end-of-data line, starting with "/&", closes the channel.
  std::string end = "/&  ----------  End of data for channel  1  ----------\n";
};

// The generated lines follow a fixed plan: 1-25 text, 26-32 integers, 33-45 reals, 46 the
// acceleration data line and 47 its values. Then come 48-49 velocity, 50-51 displacement and 52
// the end line. The errors test relies on these numbers.
std::string text(const channel& c) {
  std::string s = "Corrected accelerogram   12345-L0000-00000.00       " + c.chan + "     from\n";
  for (int i = 2; i <= 25; ++i) s += "Text line " + std::to_string(i) + "\n";
  char field[16];
  for (int i = 1; i <= 100; ++i) {
    // 16 integers of width 5 per line give 6 full lines plus one of four. Int(27) is 90 and every
    // other integer is 0.
    std::snprintf(field, sizeof field, "%5d", i == 27 ? 90 : 0);
    s += field;
    if (i % 16 == 0 || i == 100) s += "\n";
  }
  for (int i = 1; i <= 100; ++i) {
    // 8 reals per line give 12 full lines plus one of four. Real(61) is 0.02 and every other real
    // is -999.
    std::snprintf(field, sizeof field, "%10.3f", i == 61 ? 0.02 : -999.0);
    s += field;
    if (i % 8 == 0 || i == 100) s += "\n";
  }
  return s + c.accel_line + "\n" + c.accel + c.veloc_line + "\n" + c.veloc + c.displ_line + "\n" +
         c.displ + c.end;
}

TEST(csmip, one_channel) {
  const read_result r = read_csmip(text(channel{}), "r.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 1U);
  // Named by its channel number, as among others.
  EXPECT_EQ(r.records[0].name, "r.V2#1");
  EXPECT_EQ(r.records[0].channel, "1");
  // dt comes from the data line's interval: the older line below says .005 while Real(61) stays
  // 0.02, and the reader returns 0.005.
  EXPECT_EQ(bits(r.records[0].dt), bits(0.02));
  EXPECT_EQ(r.records[0].unit, base::unit::cm_s2);
  EXPECT_EQ(r.records[0].direction, component::horizontal);
  expect_values(r.records[0].acc, {".001046", "-.001378", "1.500000"});
}

// The older data line in capitals with its unit in brackets and no format, values in 8F10.3
// that touch; the unit in g.
TEST(csmip, data_lines) {
  channel old;
  old.accel_line = "    3 POINTS OF ACCEL DATA EQUALLY SPACED AT  .005 SEC.  (UNITS: CM/SEC/SEC)";
  // Three 10-wide fields, the first two touching, in 8F10.3.
  old.accel = " -1234.567-2345.678     3.038\n";
  const read_result r = read_csmip(text(old), "r.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  EXPECT_EQ(bits(r.records[0].dt), bits(0.005));
  EXPECT_EQ(r.records[0].unit, base::unit::cm_s2);
  expect_values(r.records[0].acc, {"-1234.567", "-2345.678", "3.038"});

  channel g;
  // The unit "g." is read as g, and ".010 sec" as a dt of 0.01.
  g.accel_line = "    3 points of accel data equally spaced at  .010 sec, in g.       (8f10.6)";
  const read_result rg = read_csmip(text(g), "r.V2");
  ASSERT_FALSE(rg.error.has_value()) << rg.error->what;
  EXPECT_EQ(rg.records[0].unit, base::unit::g);
  EXPECT_EQ(bits(rg.records[0].dt), bits(0.01));
}

// Line 1's channel names the records and says which way each points.
TEST(csmip, several_channels) {
  // The direction word after "Chan N:" sets the component. Degrees and H1 count as horizontal, Up
  // and Down as vertical, and any other word as unknown; "CHAN" in capitals is also accepted.
  struct {
    std::string chan;
    std::string name;
    component comp;
  } cases[] = {
      {"Chan  1:  90 Deg", "f.V2#1", component::horizontal},
      {"Chan  2: Up", "f.V2#2", component::vertical},
      {"CHAN  3: 360 DEG", "f.V2#3", component::horizontal},
      {"Chan  4:  H1", "f.V2#4", component::horizontal},
      {"Chan  5: Down", "f.V2#5", component::vertical},
      {"Chan 12: Roof", "f.V2#12", component::unknown},
  };
  std::string file;
  for (const auto& c : cases) {
    channel ch;
    ch.chan = c.chan;
    file += text(ch);
  }
  // Control-Z after the last channel, as files written under DOS end.
  const read_result r = read_csmip(file + "\x1a\x1a\x1a", "f.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].chan);
    EXPECT_EQ(r.records[i].name, cases[i].name);
    EXPECT_EQ(r.records[i].direction, cases[i].comp);
  }

  channel same;
  // Two channels that both say "Chan  1" come back named #1 and #2.
  const read_result twice = read_csmip(text(same) + text(same), "f.V2");
  ASSERT_FALSE(twice.error.has_value()) << twice.error->what;
  EXPECT_EQ(twice.records[0].name, "f.V2#1");
  EXPECT_EQ(twice.records[1].name, "f.V2#2");

  // A lone channel is named as it would be among others; one of no number keeps the path.
  channel up;
  up.chan = "Chan  2: Up";
  const read_result vertical = read_csmip(text(up), "f.V2");
  ASSERT_FALSE(vertical.error.has_value()) << vertical.error->what;
  EXPECT_EQ(vertical.records[0].name, "f.V2#2");
  EXPECT_EQ(vertical.records[0].direction, component::vertical);
  channel unnumbered;
  // Without "Chan N:" there is no number, so the record keeps the bare path and an empty channel
  // field.
  unnumbered.chan = "Up";
  const read_result plain = read_csmip(text(unnumbered), "f.V2");
  ASSERT_FALSE(plain.error.has_value()) << plain.error->what;
  EXPECT_EQ(plain.records[0].name, "f.V2");
  EXPECT_EQ(plain.records[0].channel, "");
}

TEST(csmip, crlf) {
  std::string crlf;
  // Two channels are joined and then converted to CR LF.
  for (const char ch : text(channel{}) + text(channel{})) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const read_result r = read_csmip(crlf, "r.V2");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 2U);
  // The second channel's values survive the conversion as well.
  expect_values(r.records[1].acc, {".001046", "-.001378", "1.500000"});
}

TEST(csmip, errors) {
  const std::string good = text(channel{});
  // Builds the text of a default channel after `change` has altered one of its fields.
  const auto with = [](auto change) {
    channel c;
    change(c);
    return text(c);
  };
  struct {
    std::string bytes;
    long line;
    std::string what;
  } cases[] = {
      {"", 0, "an empty file"},
      {"Uncorrected accelerogram\n", 1,
       "not the first line of a CSMIP volume 2 channel: no 'Corrected accelerogram'"},
      {good.substr(0, good.find("Text line 20")), 19,
       "the file ends within the channel's 25 text, 7 integer and 13 real header lines"},
      {with([](channel& c) { c.accel_line = "    3 points of veloc data equally spaced at .02"; }),
       46, "no data line of the acceleration ('N points of accel data equally spaced at ...')"},
      {with([](channel& c) {
         c.accel_line = "    3 points of accel data equally spaced at  .000 sec, in cm/sec2.";
       }),
       46, "the data line gives no interval above 0 ('equally spaced at .020 sec')"},
      {with([](channel& c) {
         c.accel_line = "    3 points of accel data equally spaced at  .020 sec, in cm/sec.";
       }),
       46, "the data line's unit 'cm/sec.' is not one of g, m/s2, cm/s2, gal, mm/s2"},
      {with([](channel& c) { c.accel = "   .001046  -.00x378  1.500000\n"; }), 47,
       "not a number: '-.00x378'"},
      {with([](channel& c) { c.accel = "   .001046\n"; }), 48, "not a number: 'points'"},
      {with([](channel& c) { c.veloc_line = "    2 points of displ data"; }), 48,
       "no data line of the velocity ('N points of veloc data equally spaced at ...')"},
      {with([](channel& c) { c.end = "End\n"; }), 52,
       "no end-of-data line ('/&') after the displacement"},
      {good + "junk\n", 53,
       "not the first line of a CSMIP volume 2 channel: no 'Corrected accelerogram'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(read_csmip(c.bytes, "e.V2"), "e.V2", c.line, c.what);
  }
}

TEST(csmip, detection) {
  std::string why;
  EXPECT_TRUE(is_csmip(text(channel{}), why)) << why;
  EXPECT_FALSE(is_csmip("Corrected accelerogram\n", why));
  EXPECT_EQ(why, "line 46 is no 'N points of accel data' line");
}

}  // namespace
}  // namespace spectra::records
