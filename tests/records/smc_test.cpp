// The SMC reader: the fixed-width headers, touching values, orientation, refusals.
#include "records/smc.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Fill values for integer and real header fields; the reader takes them as not given, as the
// orientation and sampling-rate cases show.
constexpr long null_int = -32768;
constexpr double null_real = 1.7e38;

// By default 48 integers and 50 reals, all unset, and two comment lines; parts() fills in the
// fields a readable record needs.
struct smc_parts {
  std::string kind = "2 CORRECTED ACCELEROGRAM";
  std::vector<long> ints = std::vector<long>(48, null_int);
  std::vector<double> reals = std::vector<double>(50, null_real);
  std::vector<std::string> comments = {"| Sensor: FBA-23", "| Rcrd start time: 0"};
  std::string values;  // the data lines, as written
  std::string eol = "\n";
  bool pad = false;  // the text lines padded with blanks to 80 columns
};

// An SMC file as the NSMP's description lays it out: 11 text lines, 8I10, 5E15.7, comments.
std::string smc_text(smc_parts p) {
  // Padding is applied before the line ending is appended, so CR LF lands after column 80.
  const auto text_line = [&](std::string line) {
    if (p.pad) line.resize(80, ' ');
    return line + p.eol;
  };
  std::string t = text_line(p.kind);
  for (int i = 1; i < 11; ++i) t += text_line(i == 5 ? "station = TEST  component=  90" : "*");
  char buf[32];
  for (std::size_t i = 0; i < p.ints.size(); ++i) {
    // Each integer is right-aligned in 10 columns, eight to a line, so the 48 take 6 lines; the
    // reals take 15 columns, five to a line, 10 lines.
    std::snprintf(buf, sizeof buf, "%10ld", p.ints[i]);
    t += buf;
    if (i % 8 == 7) t += p.eol;
  }
  for (std::size_t i = 0; i < p.reals.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%15.7E", p.reals[i]);
    t += buf;
    if (i % 5 == 4) t += p.eol;
  }
  for (const std::string& c : p.comments) t += c + p.eol;
  return t + p.values;
}

// Index 12 holds the vertical orientation, 13 the azimuth, 15 the comment count and 16 the sample
// count; the reader's messages number these from one, as integer 17 for the samples. Real index 1,
// 200 samples per second, gives dt = 1/200.
smc_parts parts(long samples, const std::string& values, long vertical = null_int,
                long azimuth = 90) {
  smc_parts p;
  p.ints[12] = vertical;
  p.ints[13] = azimuth;
  p.ints[15] = static_cast<long>(p.comments.size());
  p.ints[16] = samples;
  p.reals[1] = 200.0;
  p.values = values;
  return p;
}

// Ten values in E10.4 fields, touching where a minus sign fills the field, over two lines.
const std::string ten =
    " 1.5057E+0-2.2223E+0 0.0000E+0 3.1000E-1-1.0000E-3 2.0000E+1 4.5000E+0-9.9990E+2\n"
    " 7.0000E-4-8.0000E+0\n";
const std::vector<std::string> ten_values = {"1.5057E+0",  "-2.2223E+0", "0.0000E+0", "3.1000E-1",
                                             "-1.0000E-3", "2.0000E+1",  "4.5000E+0", "-9.9990E+2",
                                             "7.0000E-4",  "-8.0000E+0"};

TEST(smc, headers_touching_values_and_orientation) {
  // The values are written again because ten ends its lines with LF alone.
  smc_parts crlf = parts(10, ten);
  crlf.eol = "\r\n";
  crlf.values =
      " 1.5057E+0-2.2223E+0 0.0000E+0 3.1000E-1-1.0000E-3 2.0000E+1 4.5000E+0-9.9990E+2\r\n"
      " 7.0000E-4-8.0000E+0\r\n";
  // Lines padded with blanks to 80 columns, the last one of values too, and CR LF.
  smc_parts padded = parts(10, "");
  padded.eol = "\r\n";
  padded.pad = true;
  padded.values =
      " 1.5057E+0-2.2223E+0 0.0000E+0 3.1000E-1-1.0000E-3 2.0000E+1 4.5000E+0-9.9990E+2\r\n"
      " 7.0000E-4-8.0000E+0" +
      std::string(60, ' ') + "\r\n";
  smc_parts uncorrected = parts(10, ten, null_int, 360);
  uncorrected.kind = "1 UNCORRECTED ACCELEROGRAM";
  struct {
    std::string name, text, channel;
    component direction;
  } cases[] = {
      {"horizontal at 90 degrees", smc_text(parts(10, ten)), "090", component::horizontal},
      {"CR LF", smc_text(crlf), "090", component::horizontal},
      {"uncorrected, at 360 degrees", smc_text(uncorrected), "360", component::horizontal},
      {"vertical up", smc_text(parts(10, ten, 0, null_int)), "UP", component::vertical},
      {"no orientation", smc_text(parts(10, ten, null_int, null_int)), "", component::unknown},
      {"trailing blank line", smc_text(parts(10, ten + "\n")), "090", component::horizontal},
      {"lines padded to 80 columns", smc_text(padded), "090", component::horizontal},
      {"a trailer of NUL bytes", smc_text(parts(10, ten + std::string(64, '\0') + "\r\n")), "090",
       component::horizontal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Each variant has to be detected as SMC before read_smc reads it directly.
    const format_entry* f = detect(c.text, why);
    ASSERT_NE(f, nullptr) << why;
    EXPECT_EQ(f->name, "smc");
    const read_result r = read_smc(c.text, "d/1234a.smc");
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 1U);
    const record& rec = r.records[0];
    EXPECT_EQ(rec.name, "d/1234a.smc");
    EXPECT_EQ(rec.channel, c.channel);
    EXPECT_EQ(rec.direction, c.direction);
    EXPECT_EQ(rec.unit, base::unit::cm_s2);
    EXPECT_EQ(bits(rec.dt), bits(1.0 / 200.0));
    expect_values(rec.acc, ten_values);
  }
}

TEST(smc, errors_name_their_line) {
  smc_parts velocity = parts(10, ten);
  velocity.kind = "3 VELOCITY";
  smc_parts nothing = parts(10, ten);
  nothing.kind = "*";
  smc_parts blank_int = parts(10, ten);
  std::string blank_int_text = smc_text(blank_int);
  blank_int_text.replace(blank_int_text.find("    -32768"), 10, "          ");
  smc_parts no_rate = parts(10, ten);
  no_rate.reals[1] = null_real;
  smc_parts zero_rate = parts(10, ten);
  zero_rate.reals[1] = 0.0;
  smc_parts few_comments = parts(10, "");
  few_comments.ints[15] = 5;
  // Data start at line 30: 11 text, 6 integer, 10 real lines and 2 comments.
  struct {
    std::string name, text;
    long line;
    std::string what;
  } cases[] = {
      {"velocity", smc_text(velocity), 1, "'3 VELOCITY' file, not an acceleration record"},
      {"no data type", smc_text(nothing), 1, "line 1 '*' names no accelerogram"},
      {"a blank integer", blank_int_text, 12, "integer header field '          ' is no integer"},
      {"no sampling rate", smc_text(no_rate), 18,
       "real 2, the samples per second, is not given (records sampled unevenly, in pairs of time "
       "and value, are not read)"},
      {"a sampling rate of 0", smc_text(zero_rate), 18,
       "real 2, the samples per second, is not above 0"},
      {"a blank field among the values", smc_text(parts(10, " 1.5057E+0          -2.2223E+0\n")),
       30, "not a number: ''"},
      {"no samples counted", smc_text(parts(0, ten)), 14,
       "integer 17, the samples, is not above 0"},
      {"comments beyond the file", smc_text(few_comments), 29,
       "the file ends within the 5 comment lines the integer header counts"},
      {"fewer samples", smc_text(parts(11, ten)), 31,
       "integer 17 says 11 samples, the file holds 10"},
      {"more samples", smc_text(parts(9, ten)), 31, "integer 17 says 9 samples, more follow"},
      {"a trailer after the samples", smc_text(parts(10, ten + "END\n")), 32,
       "integer 17 says 10 samples, more follow"},
      {"a broken value", smc_text(parts(10, " 1.5057E+0-2.22x3E+0\n")), 30,
       "not a number: '-2.22x3E+0'"},
      {"header cut short", std::string("2 CORRECTED ACCELEROGRAM\n*\n"), 2,
       "the file ends in the text header"},
  };
  // Every refusal names the path passed in and leaves no records, even when some samples were read
  // before the error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_smc(c.text, "r.smc"), "r.smc", c.line, c.what);
  }
}

}  // namespace
}  // namespace spectra::records
