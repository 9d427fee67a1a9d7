// The table format as records: the interactive program's reader, without its row limit, with
// record names from the labels and errors as values that name their line.
#include "records/table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "base/parallel.h"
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

// Returns a row of time `t`, `first` for record 1 and 0 for the others.
std::string row1(const std::string& t, const std::string& first) {
  std::string r = t + "," + first;
  for (int k = 2; k <= 21; ++k) r += ",0";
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

// In double the same syntax keeps every number as converted, and dt is the time column's step as
// printed, whatever the column's offset.
TEST(table_records, double_values_and_step) {
  struct {
    const char* what;
    std::string text;
    double dt;
  } cases[] = {
      {"from 0",
       header("a3", "a7") + row1("0", "-1.25e-3") + row1("0.02", ".3") + row1("0.04", "7"), 0.02},
      {"from 1000 s",
       header("a3", "a7") + row1("1000.00", "-1.25e-3") + row1("1000.02", ".3") +
           row1("1000.04", "7"),
       0.02},
      // A row over two lines, a repeat count and nulls: the table's syntax, as in single.
      {"free form", header("a3", "a7") + "0 -1.25e-3 19*0\n\n0\n0.02 .3 20*\n" + row1("0.04", "7"),
       0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const read_result r = read_table_records(c.text, "t.csv", precision::double_precision);
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    ASSERT_EQ(r.records.size(), 21U);
    EXPECT_EQ(r.records[4].name, "t.csv#a5");
    const record& rec = r.records[0];
    ASSERT_EQ(rec.acc.size(), 3U);
    EXPECT_EQ(bits(rec.acc[0]), bits(c_value("-1.25e-3")));
    EXPECT_EQ(bits(rec.acc[1]), bits(c_value(".3")));
    EXPECT_EQ(bits(rec.acc[2]), bits(7.0));
    EXPECT_EQ(bits(rec.dt), bits(c.dt));
    // The single reader: float samples and float(t2) - float(t1).
    const read_result single = read_table_records(c.text, "t.csv", precision::single);
    ASSERT_FALSE(single.error.has_value()) << single.error->what;
    EXPECT_EQ(bits(single.records[0].acc[0]), bits(static_cast<float>(c_value("-1.25e-3"))));
  }
  // Single keeps the interactive program's step, double the column's: 0.5 % apart at 1000 s.
  const std::string offset =
      header("a3", "a7") + row1("1000.00", "1") + row1("1000.02", "2") + row1("1000.04", "3");
  EXPECT_EQ(read_table_records(offset, "t.csv", precision::single).records[0].dt,
            static_cast<double>(1000.02f - 1000.00f));
  EXPECT_EQ(read_table_records(offset, "t.csv", precision::double_precision).records[0].dt, 0.02);
}

// In double the times must be even, as in a two-column file; the error names the line of the row
// farthest from the even times.
TEST(table_records, double_times_must_be_even) {
  const std::string h = header("a3", "a7");
  struct {
    const char* what;
    std::string text;
    long line;
    std::string message;
  } cases[] = {
      {"a missing row",
       h + row1("0", "1") + row1("0.01", "1") + row1("0.03", "1") + row1("0.04", "1") +
           row1("0.05", "1"),
       4, "uneven sampling: time 0.03 in row 3, expected 0.026"},
      {"a doubled time",
       h + row1("0", "1") + row1("0.01", "1") + row1("0.02", "1") + row1("0.02", "1") +
           row1("0.03", "1") + row1("0.04", "1"),
       4, "uneven sampling: time 0.02 in row 3, expected 0.0162857143"},
      {"a row over two lines",
       h + row1("0", "1") + row1("0.01", "1") + "0.025\n" + row1("", "1").substr(1) +
           row1("0.03", "1"),
       5, "uneven sampling: time 0.025 in row 3, expected 0.0215"},
      {"times that fall", h + row1("1", "1") + row1("0.5", "1") + row1("0", "1"), 4,
       "times do not increase: dt would be -0.5"},
      {"one time", h + row1("1", "1") + row1("1", "1"), 3, "times do not increase: dt would be 0"},
      {"a null time", h + row1("0", "1") + row1("", "1") + row1("0.02", "1"), 3,
       "uneven sampling: time 0 in row 2, expected 0.00666666667"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(read_table_records(c.text, "t.csv", precision::double_precision), "t.csv", c.line,
                 c.message);
    // Single precision takes time(2) - time(1) and checks nothing, as the interactive program.
    EXPECT_FALSE(read_table_records(c.text, "t.csv", precision::single).error.has_value());
  }
  // Times printed with few decimals stay within half a unit of the last: 300 samples a second
  // at 3 decimals.
  std::string rounded = h;
  for (int i = 0; i < 300; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%.3f", i / 300.0);
    rounded += row1(row, "1");
  }
  const read_result r = read_table_records(rounded, "t.csv", precision::double_precision);
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  // The least-squares step, which the rounding of the last time (0.997 for 0.99667) does not bias.
  EXPECT_NEAR(r.records[0].dt, 1.0 / 300, 2e-8);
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
    // The same errors in both precisions.
    for (const precision p : {precision::single, precision::double_precision}) {
      expect_error(read_table_records(c.text, "t.csv", p), "t.csv", c.line, c.message);
    }
  }
}

// A table long enough for several windows of the threaded read, each of several chunks.
std::string long_table() {
  std::string text = header("a3", "a7");
  for (int i = 0; i < 9000; ++i) {
    std::string r = std::to_string(i * 0.005);
    for (int k = 1; k <= 21; ++k)
      r += "," + std::to_string((i * 37 + k * 101) % 1999 - 999) + "e-4";
    text += r + "\n";
  }
  return text;
}

// The rows are split over the threads the caller gives; the records are the same on any number.
TEST(table_records, same_records_on_one_and_many_threads) {
  const std::string text = long_table();
  for (const precision p : {precision::single, precision::double_precision}) {
    SCOPED_TRACE(p == precision::single ? "single" : "double");
    const read_result one = read_table_records(text, "t.csv", p, 1);
    ASSERT_FALSE(one.error.has_value()) << one.error->what;
    ASSERT_EQ(one.records.size(), 21U);
    for (const int threads : {2, 3, 8, 0}) {
      SCOPED_TRACE(threads);
      const read_result many = read_table_records(text, "t.csv", p, threads);
      ASSERT_FALSE(many.error.has_value()) << many.error->what;
      ASSERT_EQ(many.records.size(), 21U);
      for (std::size_t j = 0; j < 21; ++j) {
        EXPECT_EQ(many.records[j].name, one.records[j].name);
        EXPECT_EQ(bits(many.records[j].dt), bits(one.records[j].dt));
        ASSERT_EQ(many.records[j].acc.size(), 9000U);
        for (std::size_t i = 0; i < 9000; ++i) {
          ASSERT_EQ(bits(many.records[j].acc[i]), bits(one.records[j].acc[i])) << "row " << i;
        }
      }
    }
  }
}

// Returns the threads of this process.
long threads_of_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
}

// Told one thread, the read starts none: spectra-batch -j 1 reads a table on its own thread. Each
// case runs in a fresh process, whose thread count the read alone can raise; the case of every
// processor shows that the count sees the threads a read starts.
TEST(table_records_death, one_thread_reads_on_the_calling_thread_alone) {
  if (base::processors_available() < 2) {
    GTEST_SKIP() << "skipped: one processor in the affinity mask, where every read has one thread";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string text = long_table();
  const struct {
    int threads;
    bool alone;
  } cases[] = {{1, true}, {0, false}};
  for (const auto& c : cases) {
    for (const precision p : {precision::single, precision::double_precision}) {
      SCOPED_TRACE(::testing::Message() << "threads " << c.threads << ", "
                                        << (p == precision::single ? "single" : "double"));
      EXPECT_EXIT(
          {
            const read_result r = read_table_records(text, "t.csv", p, c.threads);
            const bool ok = !r.error.has_value() && r.records.size() == 21;
            std::_Exit(ok && (threads_of_process() == 1) == c.alone ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
}  // namespace spectra::records::testing
