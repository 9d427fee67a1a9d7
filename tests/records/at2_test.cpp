// The AT2 reader: header spellings, values over lines, counts, bad values, refused kinds.
#include "records/at2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::bits;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;

const std::string title = "PEER NGA STRONG MOTION DATABASE RECORD\n";
const std::string event = "SOME EVENT 1/2/99, SOME STATION, 090\n";
const std::string acceleration = "ACCELERATION TIME HISTORY IN UNITS OF G\n";

// Adds the line end to the NPTS/DT line only; values go in exactly as given, so each caller writes
// its own line ends and may leave a file without values.
std::string at2(const std::string& npts_dt_line, const std::string& values,
                const std::string& kind_line = acceleration) {
  return title + event + kind_line + npts_dt_line + "\n" + values;
}

TEST(at2, header_spellings) {
  struct {
    std::string line;
    long npts;
    std::string dt;
  } cases[] = {
      {"NPTS=  3, DT=   0.005 SEC", 3, "0.005"},     {"NPTS=   3, DT=   .0050 SEC,", 3, ".0050"},
      {"     3    0.0050    NPTS, DT", 3, "0.0050"}, {"npts=3, dt=.01 sec", 3, ".01"},
      {"NPTS =  3 , DT =  0.02 SEC", 3, "0.02"},
  };
  // The expected samples as written text; the file body below writes the same three numbers with
  // other leading spaces.
  const std::vector<std::string> values = {".1234567E-02", "-.8090828E-04", "0.1000000E+01"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<at2_size> size = parse_npts_dt(c.line);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->npts, c.npts);
    // DT must match bit for bit the oracle's c_value of the DT text in the line, so ".0050" and
    // "0.005" must each give exactly that double.
    EXPECT_EQ(bits(size->dt), bits(c_value(c.dt)));

    const read_result r =
        read_at2(at2(c.line, "  .1234567E-02 -.8090828E-04  0.1000000E+01\n"), "dir/rec.AT2");
    // The message part is evaluated only when the assertion fails, that is when the error is set,
    // so it may dereference it.
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    // The record takes its name from the path argument exactly as passed, directory included.
    EXPECT_EQ(r.records[0].name, "dir/rec.AT2");
    // The unit comes from the acceleration line built by at2, whose last word is G.
    EXPECT_EQ(r.records[0].unit, base::unit::g);
    EXPECT_EQ(bits(r.records[0].dt), bits(c_value(c.dt)));
    expect_values(r.records[0].acc, values);
  }
}

// CR LF line ends, where the DT value ends its line and where a unit follows it.
TEST(at2, crlf_header) {
  for (const std::string line4 :
       {"NPTS=  2, DT=   .0100", "NPTS=  2, DT=   .0100 SEC", "     2    .0100    NPTS, DT"}) {
    SCOPED_TRACE(line4);
    // A complete file written inline, so every line here, the values' line included, ends in CR
    // LF.
    const read_result r = read_at2(
        "TITLE\r\nEVENT\r\nACCELERATION IN G\r\n" + line4 + "\r\n1.5E-03 -2.5e-03\r\n", "r.AT2");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    EXPECT_EQ(bits(r.records[0].dt), bits(c_value(".0100")));
    expect_values(r.records[0].acc, {"1.5E-03", "-2.5e-03"});
  }
}

// Line 3 names the unit in any spelling and case; the values stay as written.
TEST(at2, unit_in_line_3) {
  // Matching ignores case, and a unit may be followed by a point, a comma, text in parentheses or
  // a CR. Both "CM/S/S" and "GAL" are accepted yet give different unit values.
  struct {
    std::string line;
    base::unit unit;
  } cases[] = {
      {"ACCELERATION TIME SERIES IN UNITS OF G", base::unit::g},
      {"Acceleration time series in units of g (9.81)", base::unit::g},
      {"ACCELERATION TIME SERIES IN UNITS OF G.", base::unit::g},
      {"ACCELERATION IN G", base::unit::g},
      {"ACCELERATION TIME SERIES IN UNITS OF CM/S/S", base::unit::cm_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF CM/SEC/SEC", base::unit::cm_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF CM/S**2", base::unit::cm_s2},
      {"acceleration time series in units of cm/sec**2, corrected", base::unit::cm_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF CM/S^2", base::unit::cm_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF GAL", base::unit::gal},
      {"ACCELERATION, UNITS: gal", base::unit::gal},
      {"ACCELERATION TIME SERIES IN UNITS OF M/S/S", base::unit::m_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF M/SEC**2", base::unit::m_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF (m/s2)", base::unit::m_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF MM/S/S", base::unit::mm_s2},
      {"ACCELERATION TIME SERIES IN UNITS OF mm/sec2\r", base::unit::mm_s2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const read_result r =
        read_at2(at2("NPTS=  2, DT=   0.01 SEC", "0.5 -1.25\n", c.line + "\n"), "r.AT2");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    EXPECT_EQ(r.records[0].unit, c.unit);
    expect_values(r.records[0].acc, {"0.5", "-1.25"});
  }
}

// A header naming no unit we know is refused on line 3, unless a unit is given for records whose
// file states none: then the record states none.
TEST(at2, unknown_unit_in_line_3) {
  // The list of accepted units, shared by both messages below.
  const std::string known = "one of g, m/s2, cm/s2, gal, mm/s2; give it with -u";
  struct {
    std::string line, what;
  } cases[] = {
      {"ACCELERATION TIME SERIES IN UNITS OF FURLONGS/S/S",
       "unit 'FURLONGS/S/S' in the header is not " + known},
      {"ACCELERATION TIME SERIES IN UNITS OF KM/S/S",
       "unit 'KM/S/S' in the header is not " + known},
      {"ACCELERATION TIME SERIES IN UNITS OF CM/S", "unit 'CM/S' in the header is not " + known},
      {"ACCELERATION TIME SERIES", "line 3 names no unit (" + known + ")"},
      {"ACCELERATION TIME SERIES IN UNITS OF", "line 3 names no unit (" + known + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = at2("NPTS=  2, DT=   0.01 SEC", "0.5 -1.25\n", c.line + "\n");
    expect_error(read_at2(text, "d/r.AT2"), "d/r.AT2", 3, c.what);
    const read_result r = read_at2(text, "d/r.AT2", base::unit::cm_s2);
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    EXPECT_EQ(r.records[0].unit, std::nullopt);
  }
}

// Values are counted against NPTS whatever their layout: split unevenly over lines, separated by
// tabs or runs of spaces, with a plus sign, with more digits than a double holds, or as negative
// zero.
TEST(at2, values_over_lines) {
  struct {
    std::string name;
    std::string text;
    std::vector<std::string> values;
  } cases[] = {
      {"five then two",
       at2("NPTS=  7, DT=   0.005 SEC",
           "  .1234567E-02  .2234567E-02 -.3234567E-02  .4234567E-02  .5234567E-02\n"
           " -.6234567E-02  .7234567E-02\n"),
       {".1234567E-02", ".2234567E-02", "-.3234567E-02", ".4234567E-02", ".5234567E-02",
        "-.6234567E-02", ".7234567E-02"}},
      {"CR LF, tabs, no last line end",
       "TITLE\r\nEVENT\r\nACCELERATION IN G\r\nNPTS=  4, DT=   .0100 SEC,\r\n"
       "1.5E-03\t-2.5e-03\r\n+0.1234567890123456789 -0.0\r\n",
       {"1.5E-03", "-2.5e-03", "+0.1234567890123456789", "-0.0"}},
      {"a long line, plain values among others",
       at2("NPTS=  70, DT=   0.005 SEC",
           [] {
             // Builds 69 values, for example " 12.25E-03" when i is 12. A 22-digit mantissa makes
             // the 70th, so the one line holds exactly the 70 points NPTS announces.
             std::string line;
             for (int i = 0; i < 69; ++i) line += " " + std::to_string(i) + ".25E-03";
             return line + " 1234567890123456789012E-30\n";
           }()),
       [] {
         std::vector<std::string> v;
         for (int i = 0; i < 69; ++i) v.push_back(std::to_string(i) + ".25E-03");
         v.push_back("1234567890123456789012E-30");
         return v;
       }()},
      {"blank lines between values, underflow and subnormal",
       at2("     3    0.0100    NPTS, DT", "1e-400\n\n-1e-400   4.9e-324\n"),
       {"1e-400", "-1e-400", "4.9e-324"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path ends in lower-case ".at2", which is accepted.
    const read_result r = read_at2(c.text, "r.at2");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    expect_values(r.records[0].acc, c.values);
  }
}

TEST(at2, errors) {
  const std::string line4 = "NPTS=  3, DT=   0.005 SEC";
  struct {
    std::string name;
    std::string text;
    std::string path;
    long line;
    std::string what;
  } cases[] = {
      {"surplus", at2(line4, "1 2\n3 4 5\n"), "r.AT2", 6, "NPTS says 3 values, the file holds 5"},
      {"surplus over two lines: the first named", at2(line4, "1 2\n3 4\n5 6\n"), "r.AT2", 6,
       "NPTS says 3 values, the file holds 6"},
      {"surplus of plain values over lines", at2(line4, "1 2 3\n4\n5\n"), "r.AT2", 6,
       "NPTS says 3 values, the file holds 5"},
      {"surplus on the line of the last expected value", at2(line4, "1 2 3 4\n"), "r.AT2", 5,
       "NPTS says 3 values, the file holds 4"},
      {"short", at2("NPTS=  5, DT=   0.005 SEC", "1 2\n3\n\n"), "r.AT2", 6,
       "NPTS says 5 values, the file holds 3"},
      {"no values", at2(line4, ""), "r.AT2", 4, "NPTS says 3 values, the file holds 0"},
      {"not a number", at2(line4, "1\n2 abc\n"), "r.AT2", 6, "not a number: 'abc'"},
      {"not a number before a surplus", at2(line4, "1 x 2 3 4\n"), "r.AT2", 5, "not a number: 'x'"},
      {"two points", at2(line4, "1.0.0 2 3\n"), "r.AT2", 5, "not a number: '1.0.0'"},
      {"no exponent digits", at2(line4, "1 2\n1e 3\n"), "r.AT2", 6, "not a number: '1e'"},
      {"surplus of plain values after others", at2(line4, "1\n2 3 4 5\n"), "r.AT2", 6,
       "NPTS says 3 values, the file holds 5"},
      {"nan", at2(line4, "1 nan 3\n"), "r.AT2", 5, "not a number: 'nan'"},
      {"infinity", at2(line4, "1 -inf 3\n"), "r.AT2", 5, "not a number: '-inf'"},
      {"comma", at2(line4, "1,2,3\n"), "r.AT2", 5, "not a number: '1,2,3'"},
      {"overflow", at2(line4, "1 1E999 3\n"), "r.AT2", 5, "number out of range: '1E999'"},
      {"velocity", at2(line4, "1 2 3\n", "VELOCITY TIME HISTORY IN UNITS OF CM/SEC\n"), "r.AT2", 3,
       "a velocity file (VELOCITY in line 3), not an acceleration record"},
      {"displacement", at2(line4, "1 2 3\n", "Displacement time series in units of cm\n"), "r.AT2",
       3, "a displacement file (DISPLACEMENT in line 3), not an acceleration record"},
      {"velocity name", at2(line4, "1 2 3\n"), "x/RSN1_A.VT2", 0,
       "a velocity file (name ends .VT2), not an acceleration record"},
      {"displacement name", at2(line4, "1 2 3\n"), "x/rsn1_a.dt2", 0,
       "a displacement file (name ends .DT2), not an acceleration record"},
      {"three lines", title + event + acceleration, "r.AT2", 3,
       "the file ends within the four header lines"},
      {"no NPTS", at2("NUMBER OF POINTS 3", "1 2 3\n"), "r.AT2", 4, "no NPTS and DT in line 4"},
      {"NPTS not an integer", at2("NPTS= 3.5, DT= 0.01", "1 2 3\n"), "r.AT2", 4,
       "no NPTS and DT in line 4"},
      {"no DT", at2("NPTS= 3", "1 2 3\n"), "r.AT2", 4, "no NPTS and DT in line 4"},
      {"counts only, three fields", at2("   3   0.01   5   NPTS, DT", "1 2 3\n"), "r.AT2", 4,
       "no NPTS and DT in line 4"},
      {"counts only, one field", at2("   3   NPTS, DT", "1 2 3\n"), "r.AT2", 4,
       "no NPTS and DT in line 4"},
      {"NPTS zero", at2("NPTS= 0, DT= 0.01 SEC", ""), "r.AT2", 4, "NPTS must be positive"},
      {"DT zero", at2("NPTS= 3, DT= 0.0 SEC", "1 2 3\n"), "r.AT2", 4, "DT must be positive"},
      {"DT negative", at2("   3   -0.01   NPTS, DT", "1 2 3\n"), "r.AT2", 4, "DT must be positive"},
  };
  // The path is passed both to the reader and to the check, since the error must name the file it
  // read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_at2(c.text, c.path), c.path, c.line, c.what);
  }
}

}  // namespace
}  // namespace spectra::records
