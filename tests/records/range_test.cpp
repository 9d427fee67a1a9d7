// What a reader takes in at most: values within the precision the records are for, files up to
// the size cap, and endless inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "records/file.h"
#include "records/read.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::by_content;
using testing::expect_error;
using testing::format_named;
using testing::temp_folder;

std::string at2_with(const std::string& value) {
  return "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n"
         "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  3, DT=   .0050 SEC,\n"
         "  .1234567E-02 " +
         value + "  0.1000000E+01\n";
}

std::string table_with(const std::string& value) {
  std::string text = "time";
  std::string row = "0.01";
  for (int k = 1; k <= 21; ++k) {
    text += ",a" + std::to_string(k);
    row += k == 5 ? "," + value : ",0.5";
  }
  std::string plain = "0";
  for (int k = 1; k <= 21; ++k) plain += ",0.5";
  return text + "\n" + plain + "\n" + row + "\n0.02" + plain.substr(1) + "\n";
}

// A value that overflows single precision is refused on its line in single, by every reader; in
// double only one that overflows double is.
TEST(read_range, single_overflow_refused_on_its_line) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string single_what =
      "number out of range for single precision (above 3.4028235e38 in magnitude): ";
  const std::string table_single =
      "the value of record 5 (a5) in row 2 is out of range for single precision (above "
      "3.4028235e38 in magnitude)";
  struct {
    std::string name;
    std::string text;
    const format_entry* f;
    std::optional<double> dt;
    long single_line;  // 0: read in single
    std::string single_error;
    long double_line;  // 0: read in double
    std::string double_error;
  } cases[] = {
      {"AT2 1e39", at2_with("1e39"), format_named("at2"), {}, 5, single_what + "'1e39'", 0, ""},
      {"AT2 -1E+39",
       at2_with("-1E+39"),
       format_named("at2"),
       {},
       5,
       single_what + "'-1E+39'",
       0,
       ""},
      {"AT2 the largest single", at2_with("3.4028235e38"), format_named("at2"), {}, 0, "", 0, ""},
      {"AT2 just past the largest single",
       at2_with("3.4028236e38"),
       format_named("at2"),
       {},
       5,
       single_what + "'3.4028236e38'",
       0,
       ""},
      {"AT2 beyond double",
       at2_with("1e309"),
       format_named("at2"),
       {},
       5,
       "number out of range: '1e309'",
       5,
       "number out of range: '1e309'"},
      {"two columns",
       "t a\n0 1\n0.01 -1e39\n0.02 1\n",
       format_named("columns"),
       {},
       3,
       single_what + "'-1e39'",
       0,
       ""},
      {"a time beyond single",
       "0 1\n1e39 2\n",
       format_named("columns"),
       {},
       2,
       single_what + "'1e39'",
       0,
       ""},
      {"one column", "1\n\n1e39\n", format_named("columns"), 0.01, 3, single_what + "'1e39'", 0,
       ""},
      {"table 1e39", table_with("1e39"), format_named("table"), {}, 3, table_single, 0, ""},
      {"table the largest single",
       table_with("3.4028235e38"),
       format_named("table"),
       {},
       0,
       "",
       0,
       ""},
      {"table beyond double",
       table_with("1e400"),
       format_named("table"),
       {},
       3,
       table_single,
       3,
       "the value of record 5 (a5) in row 2 is out of range for double precision"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("r.txt", c.text);
    for (const precision p : {precision::single, precision::double_precision}) {
      const bool single = p == precision::single;
      SCOPED_TRACE(single ? "single" : "double");
      const read_result r = read_file(path, c.f, c.dt, std::nullopt, p);
      const long line = single ? c.single_line : c.double_line;
      if (line != 0) {
        expect_error(r, path, line, single ? c.single_error : c.double_error);
        continue;
      }
      ASSERT_FALSE(r.error.has_value()) << r.error->line << ": " << r.error->what;
      for (const record& rec : r.records) {
        for (const double v : rec.acc) {
          EXPECT_TRUE(std::isfinite(single ? static_cast<double>(static_cast<float>(v)) : v));
        }
      }
    }
  }
}

// An endless input and a file past the cap are refused, naming the file and the cap, with memory
// bounded by the cap: /dev/zero against a cap of 1 MiB (the full one costs seconds of page
// faults), a sparse file one byte past the full cap by its size alone, before any read.
TEST(read_range, size_capped) {
  file_buffer buffer;
  const std::optional<read_error> endless = buffer.read("/dev/zero", std::size_t{1} << 20);
  ASSERT_TRUE(endless.has_value());
  EXPECT_EQ(endless->path, "/dev/zero");
  EXPECT_EQ(endless->what, "larger than 1 MiB, the most a record file may hold");
  EXPECT_TRUE(buffer.text().empty());

  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string big = dir.write("big.txt", "1\n");
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(max_record_bytes + 1)), 0);
  for (const format_entry* f : {by_content, format_named("columns")}) {
    expect_error(read_file(big, f, 0.01), big, 0,
                 "larger than 256 MiB, the most a record file may hold");
  }
  // At the cap exactly, the file is read.
  const std::string full = dir.write("full.txt", "1\n");
  ASSERT_EQ(truncate(full.c_str(), 3), 0);
  EXPECT_FALSE(buffer.read(full, 3).has_value());
}

}  // namespace
}  // namespace spectra::records
