// The BBP reader: units from the comments or -u, three components, rounded times, refusals.
#include "records/bbp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/detect.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;

// Rows of time and three components, as the Broadband Platform writes them.
const std::string rows =
    "  0.00000    0.00000E+00    1.00000E-01   -2.50000E+00\n"
    "  0.01000    1.38240E-02   -4.42370E-03   -4.19830E-03\n"
    "  0.02000   -6.42760E-02    2.41460E-02    3.14870E-02\n";

// Each text must be detected as bbp. Its unit must come from the comments alone, and it must read
// into three records, named after the path with #N, #E or #UP and marked vertical only for UP,
// with dt 0.01 from the time column. The unit passed last is used only when the comments state
// none: the record's unit then stays empty, and a stated unit wins over it. A site value such as
// "Vs30 (m/s)" is not taken as the unit, and two described columns still give three records.
TEST(bbp, units_components_and_comments) {
  struct {
    std::string name, text;
    std::optional<base::unit> unit, unstated;
  } cases[] = {
      {"the platform's column labels",
       "# Sim stat=ABC\n#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n" + rows,
       base::unit::cm_s2, std::nullopt},
      {"units= in a comment, % comments", "% synthetic seismogram\n% units= m/s^2\n" + rows,
       base::unit::m_s2, std::nullopt},
      {"labels in g, CR LF",
       "# time(s) NS(g) EW(g) UD(g)\r\n" + std::string("0 1 2 3\r\n0.01 4 5 6\r\n0.02 7 8 9\r\n"),
       base::unit::g, std::nullopt},
      {"site values in parentheses above the columns' labels, tabs",
       "# Station: ABC\n#    Vs30 (m/s): 345\n#    low freq. corner (Hz): 0.276\n"
       "# Column 1: Time (s)\n"
       "# Column 2: North-south acceleration (cm/s/s) (+ is northward)\n"
       "# Column 3: East-west acceleration (cm/s/s) (+ is eastward)\n#\n"
       "0.000000e+00\t-2.905300e-01\t-2.557900e-01\t-1.412700e-01\n"
       "1.000000e-02\t-2.305700e-01\t-1.957800e-01\t-8.147700e-02\n",
       base::unit::cm_s2, std::nullopt},
      {"no unit stated, -u given", "# station ABC\n" + rows, std::nullopt, base::unit::gal},
      {"the file's unit over -u", "# units= cm/s/s\n" + rows, base::unit::cm_s2, base::unit::g},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // The reason is written into why when detection fails and is streamed only then.
    const format_entry* f = detect(c.text, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(f->name, "bbp");
    EXPECT_EQ(bbp_head_unit(c.text), c.unit);
    const read_result r = read_bbp(c.text, "d/ABC.acc.bbp", c.unstated);
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 3U);
    const char* names[] = {"N", "E", "UP"};
    for (std::size_t k = 0; k < 3; ++k) {
      const record& rec = r.records[k];
      EXPECT_EQ(rec.name, std::string("d/ABC.acc.bbp#") + names[k]);
      EXPECT_EQ(rec.channel, names[k]);
      EXPECT_EQ(rec.direction, k == 2 ? component::vertical : component::horizontal);
      EXPECT_EQ(rec.unit, c.unit);
      EXPECT_EQ(bits(rec.dt), bits(0.01));
    }
  }
  // Column k + 1 of each row becomes the samples of record k, kept as written.
  const read_result r = read_bbp("# units= cm/s/s\n" + rows, "x.bbp");
  ASSERT_FALSE(r.error.has_value());
  expect_values(r.records[0].acc, {"0.00000E+00", "1.38240E-02", "-6.42760E-02"});
  expect_values(r.records[1].acc, {"1.00000E-01", "-4.42370E-03", "2.41460E-02"});
  expect_values(r.records[2].acc, {"-2.50000E+00", "-4.19830E-03", "3.14870E-02"});
}

// Times printed to fewer decimals than the step needs (dt 0.009372998 at 5 decimals) give dt from
// the first and the last.
TEST(bbp, rounded_times) {
  // At five decimals the last time, 4 × 0.009372998029 = 0.037491992, prints as "0.03749". So dt
  // is (0.03749 − 0) / 4 = 0.0093725, not the DT given in the first comment and not the gap
  // between two printed times. The comparison is bit for bit, so the expected value must be
  // computed the same way.
  std::string text =
      "% NPTS, DT:  5 0.009372998029\n% time(s) NS (cm/s/s) EW(cm/s/s) UP (cm/s/s)\n";
  for (int i = 0; i < 5; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%9.5f 0.1 0.2 0.3\n", i * 0.009372998029);
    text += row;
  }
  const read_result r = read_bbp(text, "r.bbp");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  EXPECT_EQ(bits(r.records[0].dt), bits((c_value("0.03749") - 0.0) / 4));
}

TEST(bbp, errors_name_their_line) {
  const std::string labels = "#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n";
  struct {
    std::string name, text;
    long line;
    std::string what;
  } cases[] = {
      {"velocity",
       "# Sim stat=ABC\n#    time(sec)      N-S(cm/s)      E-W(cm/s)      U-D(cm/s)\n" + rows, 2,
       "a velocity file (cm/s), not an acceleration record"},
      {"velocity in the column descriptions, below a site value in m/s",
       "#    Vs30 (m/s): 345\n# Column 1: Time (s)\n# Column 2: North-south velocity (cm/s)\n" +
           rows,
       3, "a velocity file (cm/s), not an acceleration record"},
      {"displacement", "% units= cm\n" + rows, 1,
       "a displacement file (cm), not an acceleration record"},
      {"no unit", "# station ABC\n# another comment\n" + rows, 2,
       "the comments state no unit (one of g, m/s2, cm/s2, gal, mm/s2); give it with -u"},
      {"three columns", labels + "0 1 2 3\n0.01 1 2\n", 3,
       "3 columns; expected time, N-S, E-W and U-D"},
      {"five columns", labels + "0 1 2 3 4\n", 2,
       "more than 4 columns; expected time, N-S, E-W and U-D"},
      {"a word", labels + "0 1 2 3\n0.01 1 x 3\n", 3, "not a number: 'x'"},
      {"a missing row", labels + "0 1 2 3\n0.01 1 2 3\n0.03 1 2 3\n0.04 1 2 3\n", 3,
       "uneven sampling: time 0.01 at line 3, expected 0.0133"},
      {"one row", labels + "0 1 2 3\n", 2, "one sample: dt needs two times at least"},
      {"no rows", labels, 0, "no rows of time and three components"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_bbp(c.text, "r.bbp"), "r.bbp", c.line, c.what);
  }
}

}  // namespace
}  // namespace spectra::records
