// The table format as records: the interactive program's reader, without its row limit, with
// record names from the labels and errors as values that name their line.
#include "records/table.h"

#include <gtest/gtest.h>

#include <string>

#include "oracle.h"

namespace spectra::records::testing {
namespace {

std::string header(const std::string& label_of_3, const std::string& label_of_7) {
  std::string h = "time";
  for (int k = 1; k <= 21; ++k) {
    h += ",";
    h += k == 3 ? label_of_3 : k == 7 ? label_of_7 : "a" + std::to_string(k);
  }
  return h + "\n";
}

std::string row(double t, const std::string& value) {
  std::string r = std::to_string(t);
  for (int k = 1; k <= 21; ++k) r += "," + value;
  return r + "\n";
}

TEST(table_records, names_values_and_step) {
  // Label 3 repeats label 5 and label 7 is empty (a null): both named by their column.
  const std::string text = header("a5", "") + row(0, "-1.25e-3") + row(0.02, ".3") + row(0.04, "7");
  const read_result r = read_table_records(text, "t.csv");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records.size(), 21U);
  EXPECT_EQ(r.records[0].name, "t.csv#a1");
  EXPECT_EQ(r.records[2].name, "t.csv#3");
  EXPECT_EQ(r.records[4].name, "t.csv#5");
  EXPECT_EQ(r.records[6].name, "t.csv#7");
  for (const record& rec : r.records) {
    SCOPED_TRACE(rec.name);
    // The reader's single values: the decimal text rounded to double, then to single.
    ASSERT_EQ(rec.acc.size(), 3U);
    EXPECT_EQ(bits(rec.acc[0]), bits(static_cast<float>(c_value("-1.25e-3"))));
    EXPECT_EQ(bits(rec.acc[1]), bits(static_cast<float>(c_value(".3"))));
    EXPECT_EQ(bits(rec.dt), bits(static_cast<double>(0.02f - 0.0f)));
    EXPECT_EQ(rec.unit, std::nullopt);
  }
}

TEST(table_records, more_rows_than_the_interactive_program_takes) {
  std::string text = header("a3", "a7");
  for (int i = 0; i < 40000; ++i) text += row(i * 0.01, std::to_string(i % 97));
  const read_result r = read_table_records(text, "long.csv");
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  ASSERT_EQ(r.records[20].acc.size(), 40000U);
  EXPECT_EQ(r.records[20].acc[39999], 39999 % 97);
}

TEST(table_records, errors_name_their_line) {
  const std::string good = header("a3", "a7") + row(0, "1") + row(0.01, "2");
  struct {
    const char* what;
    std::string text;
    long line;
    std::string message;
  } cases[] = {
      {"a letter in row 2", header("a3", "a7") + row(0, "1") + "0.01,x\n", 3,
       "invalid number: incomprehensible list input"},
      {"a bad exponent on line 4", good + "0.02,1e+\n", 4,
       "exponent field: incomprehensible list input"},
      {"one row", header("a3", "a7") + row(0, "1"), 0,
       "a table of 1 rows: at least 2 are needed for a sampling interval"},
      {"a label that never ends", "time,'a1\n", 1, "list in: end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(read_table_records(c.text, "t.csv"), "t.csv", c.line, c.message);
  }
}

}  // namespace
}  // namespace spectra::records::testing
