// Detection of the record formats by content.
#include "records/detect.h"

#include <gtest/gtest.h>

#include <string>

namespace spectra::records {
namespace {

// What detection says of the COSMOS, CSMIP and GeoNet formats, tried before the columns.
const std::string others =
    "not COSMOS: line 1 has no '(Format v'; not CSMIP V2: line 1 does not start with 'Corrected "
    "accelerogram'; not GeoNet: line 1 has no 'accelerogram'; ";

// The header line has "time" plus 21 labels, 22 in all, followed by one data row.
std::string table_text(const std::string& separator, const std::string& row) {
  std::string text = "time";
  for (int k = 1; k <= 21; ++k) text += separator + "a" + std::to_string(k);
  return text + "\n" + row + "\n";
}

// The row has time 0 plus 21 copies of `value`, 22 fields in all when the separators match.
std::string numbers_row(const std::string& separator, const std::string& value) {
  std::string row = "0";
  for (int k = 1; k <= 21; ++k) row += separator + value;
  return row;
}

// A null entry, meaning no format fits, is reported as "unknown".
const char* name_of(const format_entry* f) { return f == nullptr ? "unknown" : f->name.data(); }

// Each case names the format detection must choose, or "unknown" when none fits. A headerless CR
// LF file with NPTS and DT on its fourth line is still AT2. Velocity and a file of header alone
// are still detected as AT2, and the reader refuses them later. A row of 21 labels, made by
// cutting "time," from the table, fits nothing.
TEST(detect, formats) {
  const std::string peer = "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n";
  struct {
    std::string name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"at2 new spelling",
       peer + "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  2, DT=   .0050 SEC,\n 1 2\n", "at2"},
      {"at2 with seconds",
       peer + "ACCELERATION TIME HISTORY IN UNITS OF G\nNPTS=  2, DT=   0.005 SEC\n 1 2\n", "at2"},
      {"at2 old spelling", peer + "ACCELERATION IN G\n  2    0.0050    NPTS, DT\n 1 2\n", "at2"},
      {"at2 CR LF", "A\r\nB\r\nC\r\nNPTS=  2, DT=   0.01 SEC\r\n1 2\r\n", "at2"},
      {"at2 velocity, refused by its reader",
       peer + "VELOCITY TIME SERIES IN UNITS OF CM/S\nNPTS=  2, DT=   .0050 SEC,\n 1 2\n", "at2"},
      {"at2 header only", peer + "ACCELERATION\nNPTS=  2, DT=   .0050 SEC,", "at2"},
      {"table, commas", table_text(",", numbers_row(",", "0.01")), "table"},
      {"table, blanks", table_text(" ", numbers_row("  ", "-1.5")), "table"},
      {"table, tabs and CR LF", table_text("\t", numbers_row("\t", "2")) + "\r\n", "table"},
      {"table, free-form numbers", table_text(",", numbers_row(",", "1.5+3")), "table"},
      {"one column", "0.1\n0.2\n", "columns"},
      {"two columns, comments and header", "# from a logger\ntime acc\n0 1\n0.01 2\n", "columns"},
      {"two columns, semicolons, CR LF", "t;a\r\n0;1\r\n", "columns"},
      {"unknown: words", "hello world\nfoo bar\n", "unknown"},
      {"unknown: three columns", "0 1 2\n0.1 3 4\n", "unknown"},
      {"unknown: two headers", "a b\nc d\n0 1\n", "unknown"},
      {"unknown: comments only", "# a\n# b\n", "unknown"},
      {"NPTS line first: a header over two columns", "NPTS= 2, DT= 0.01\n1 2\n", "columns"},
      {"unknown: 21 labels", table_text(",", numbers_row(",", "1")).substr(5), "unknown"},
      {"unknown: binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases are compared by format name.
    EXPECT_STREQ(name_of(detect(c.text)), c.expected);
  }
}

// What the agencies' formats say of a file whose first line is none of their headers.
const std::string agencies =
    "; not K-NET: line 1 does not start with 'Origin Time'; not ESM: line 1 does not start with "
    "'EVENT_NAME:'; not SMC: line 1 names no accelerogram, velocity or displacement; not BBP: ";

// Where no format fits, each says why, with the first line that did not fit.
TEST(detect, why_none_fits) {
  const std::string peer = "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n";
  struct {
    std::string name;
    std::string text;
    std::string why;
  } cases[] = {
      {"four columns under comments and a header",
       "# station\n  # units g\n\ntime a b c\n0 1 2 3\n",
       "not AT2: line 4 has no NPTS and DT; not a table: line 1 has 2 labels, not 22" + agencies +
           "line 4 is no row of time and three components; " + others +
           "not columns: line 5 has 4 columns"},
      {"short", "a\n1 2 3\n",
       "not AT2: it ends at line 2, within the four header lines; not a table: line 1 has 1 "
       "label, not 22" +
           agencies + "no comment line (# or %) above line 1; " + others +
           "not columns: line 2 has 3 columns"},
      {"NPTS without a header of words", "1 2 3\n3 4 5\nNPTS= 2, DT= 0.01\n",
       "not AT2: no header of words above the NPTS line, line 3; not a table: line 1 has 3 "
       "labels, not 22" +
           agencies + "no comment line (# or %) above line 1; " + others +
           "not columns: line 1 has 3 columns"},
      {"a table whose row has a word", table_text(",", numbers_row(",", "x")),
       "not AT2: it ends at line 2, within the four header lines; not a table: line 2 has 'x', "
       "not a number" +
           agencies + "no comment line (# or %) above line 1; " + others +
           "not columns: line 2 has 'x', not a number, "
           "below line 1 taken for the header"},
      {"a table row short of numbers", table_text(" ", "0 1 2"),
       "not AT2: it ends at line 2, within the four header lines; not a table: line 2 has 3 "
       "numbers, not 22" +
           agencies + "no comment line (# or %) above line 1; " + others +
           "not columns: line 2 has 3 columns"},
      {"comments only, indented", "# a\n  # b\n\t# c\n",
       "not AT2: it ends at line 3, within the four header lines; not a table: line 1 has 2 "
       "labels, not 22" +
           agencies + "no row of numbers; " + others + "not columns: no row of numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // When no format fits, detect returns null and leaves the reasons in `why`.
    EXPECT_EQ(detect(c.text, why), nullptr);
    EXPECT_EQ(why, c.why);
  }
}

// An indented # line is a comment, in detection as in the reader.
TEST(detect, indented_comments) {
  // Indented "#" lines are comments, whether before, among or below the header line, so both texts
  // are still read as columns.
  EXPECT_STREQ(name_of(detect("  # logger 12\n\t# time acc\ntime acc\n   # units s, g\n0 1\n")),
               "columns");
  EXPECT_STREQ(name_of(detect("time acc\n  #  second header\n0 1\n")), "columns");
}

}  // namespace
}  // namespace spectra::records
