// The GeoNet reader: components, volumes 1 and 2, values that touch, layouts, errors.
#include "records/geonet.h"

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

// One component as the description lays it out: 16 text lines (line 13 naming the component),
// 40 integers (10I8; 34-36 the counts), 60 reals (10F8; 26 the interval), then the values ten to
// a line in fields of 8.
struct component_block {
  // The first line needs 'accelerogram'; the errors test refuses one without it, and volume_1
  // swaps in an 'Uncorrected' line.
  std::string first = "Corrected accelerogram 20990101_000000_TEST_20 GNS Science";
  std::string component = "Component N28W  Longitudinal Accelerometer Axis";
  // These are integers 34 to 36: the counts of acceleration, velocity and displacement values. 3 +
  // 2 + 1 = 6 values follow in `values`, one line per quantity.
  long counts[3] = {3, 2, 1};
  // Exactly 8 characters, the width of real 26's field.
  std::string interval = "  0.0200";
  std::string values = "     0.2    -0.1  1234.5\n     1.0     2.0\n     3.0\n";
};

std::string text(const component_block& c) {
  std::string s = c.first + "\n";
  for (int i = 2; i <= 16; ++i) s += i == 13 ? c.component + "\n" : "Text line\n";
  char field[16];
  for (int i = 1; i <= 40; ++i) {
    // Integers 34..36 are counts[0..2] and all others 0, each right aligned in 8 columns.
    std::snprintf(field, sizeof field, "%8ld", i >= 34 && i <= 36 ? c.counts[i - 34] : 0L);
    s += field;
    if (i % 10 == 0) s += "\n";
  }
  for (int i = 1; i <= 60; ++i) {
    if (i == 26) {
      s += c.interval;
    } else {
      // Every real other than 26 is written as `    0.00`.
      std::snprintf(field, sizeof field, "%8.2f", 0.0);
      s += field;
    }
    if (i % 10 == 0) s += "\n";
  }
  return s + c.values;
}

TEST(geonet, three_components) {
  component_block n, e, up;
  e.component = "Component S62W  Transverse Accelerometer Axis";
  up.component = "Component Up    Vertical Accelerometer Axis";
  // Three blocks back to back. Each becomes one record named path#component, with only the
  // acceleration values in acc and the unit mm/s^2; Up reads as vertical.
  const read_result r = read_geonet(text(n) + text(e) + text(up), "d/f.V2A");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 3U);
  const char* names[] = {"d/f.V2A#N28W", "d/f.V2A#S62W", "d/f.V2A#Up"};
  const component comps[] = {component::horizontal, component::horizontal, component::vertical};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(r.records[i].name, names[i]);
    EXPECT_EQ(r.records[i].direction, comps[i]);
    EXPECT_EQ(r.records[i].unit, base::unit::mm_s2);
    EXPECT_EQ(bits(r.records[i].dt), bits(0.02));
    expect_values(r.records[i].acc, {"0.2", "-0.1", "1234.5"});
  }
}

// A volume 1 file: no velocity or displacement, the interval 0.005 s; one component alone is
// named by its component, as among others.
TEST(geonet, volume_1) {
  component_block c;
  c.first = "Uncorrected accelerogram 20990101_000000_TEST_20 GNS Science";
  c.component = "Component N00E";
  // Velocity and displacement counts of 0, so only the three acceleration values follow.
  c.counts[1] = 0;
  c.counts[2] = 0;
  c.interval = "  0.0050";
  c.values = "    -6.5    -5.7    -5.4\n";
  const read_result r = read_geonet(text(c), "f.V1A");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 1U);
  EXPECT_EQ(r.records[0].name, "f.V1A#N00E");
  EXPECT_EQ(r.records[0].channel, "N00E");
  EXPECT_EQ(bits(r.records[0].dt), bits(0.005));
  expect_values(r.records[0].acc, {"-6.5", "-5.7", "-5.4"});
}

// Values that fill their fields touch; CR LF; a component line naming none, or one named twice.
TEST(geonet, layouts) {
  component_block c;
  // Each value fills its 8 columns, so values must be split by column, not by blanks:
  // `-11024.7-9733.10` is two values.
  c.values = "-11024.7-9733.10 18021.9\n-1016.55 686.430\n-126.584\n";
  const read_result r = read_geonet(text(c), "f.V2A");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  expect_values(r.records[0].acc, {"-11024.7", "-9733.10", "18021.9"});

  std::string crlf;
  // A \r goes before every \n. The two identical blocks name the same component twice.
  for (const char ch : text(c) + text(c)) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const read_result rc = read_geonet(crlf, "f.V2A");
  ASSERT_FALSE(rc.error.has_value()) << rc.error->what;
  ASSERT_EQ(rc.records.size(), 2U);
  // The same component twice: named by place.
  EXPECT_EQ(rc.records[0].name, "f.V2A#1");
  EXPECT_EQ(rc.records[1].name, "f.V2A#2");

  component_block none;
  none.component = "Text line";
  const read_result rn = read_geonet(text(none), "f.V2A");
  ASSERT_FALSE(rn.error.has_value()) << rn.error->what;
  EXPECT_EQ(rn.records[0].direction, component::unknown);
  EXPECT_EQ(rn.records[0].name, "f.V2A");  // no component to name it by
}

TEST(geonet, errors) {
  const std::string good = text(component_block{});
  // Builds a default block with one change, so each case breaks exactly one thing.
  const auto with = [](auto change) {
    component_block c;
    change(c);
    return text(c);
  };
  struct {
    std::string bytes;
    long line;
    std::string what;
  } cases[] = {
      {"", 0, "an empty file"},
      {"Some title\n", 1, "not the first line of a GeoNet component: no 'accelerogram'"},
      {good.substr(0, good.find("Text line")), 1, "the file ends within the 16 text lines"},
      {with([](component_block& c) { c.counts[0] = 0; }), 20,
       "integer 34, the count of acceleration values, is 0"},
      {with([](component_block& c) { c.counts[1] = -5; }), 20,
       "integer 35, a count of values, is '-5', not a count"},
      {with([](component_block& c) { c.interval = "  0.0000"; }), 23,
       "real 26, the sampling interval, is '0.0000', not a positive number"},
      {with([](component_block& c) { c.values = "     0.2    -0.1  12x4.5\n"; }), 27,
       "not a number: '12x4.5'"},
      {with([](component_block& c) { c.values = "     0.2    -0.1  1234.5     9.9\n"; }), 27,
       "more values than the 3 of the acceleration"},
      {with([](component_block& c) { c.values = "     0.2    -0.1  1234.5\n     1.0\n"; }), 28,
       "the file ends after 1 of the 2 values of the velocity"},
      {with([](component_block& c) { c.interval = "       x"; }), 23,
       "a field of the real header that is not a number, or too many"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(read_geonet(c.bytes, "e.V2A"), "e.V2A", c.line, c.what);
  }
}

TEST(geonet, detection) {
  std::string why;
  EXPECT_TRUE(is_geonet(text(component_block{}), why)) << why;
  EXPECT_FALSE(is_geonet("Corrected accelerogram\nx\n", why));
  // Detection checks the first integer line, 17, and names it even when the file has only two
  // lines.
  EXPECT_EQ(why, "line 17 is not ten integers");
}

}  // namespace
}  // namespace spectra::records
