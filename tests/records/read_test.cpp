// Reading files: system errors, empty files, dispatch by detection or by the caller's format.
#include "records/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "records/file.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

// What detection says of the COSMOS, CSMIP and GeoNet formats, tried before the columns.
const std::string others =
    "not COSMOS: line 1 has no '(Format v'; not CSMIP V2: line 1 does not start with 'Corrected "
    "accelerogram'; not GeoNet: line 1 has no 'accelerogram'; ";

using testing::bits;
using testing::by_content;
using testing::c_value;
using testing::expect_error;
using testing::expect_values;
using testing::format_named;
using testing::temp_folder;

// Four header lines, the fourth giving NPTS=3 and DT=.0050, then one line of three values, so a
// read yields one record in g whose dt and values the dispatch test checks bitwise against strtod.
const std::string at2_text =
    "PEER NGA STRONG MOTION DATABASE RECORD\nEVENT, STATION, 090\n"
    "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  3, DT=   .0050 SEC,\n"
    "  .1234567E-02 -.8090828E-04  0.1000000E+01\n";

TEST(read_file, system_errors) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string empty = dir.write("empty.txt", "");
  struct {
    std::string path;
    std::string what;
  } cases[] = {
      {dir.path() + "/missing.AT2", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.path() + "/missing/x.txt", "No such file or directory"},
      {empty, "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const format_entry* f : {by_content, format_named("at2"), format_named("columns")}) {
      expect_error(read_file(c.path, f, 0.01), c.path, 0, c.what);
    }
  }
}

TEST(read_file, unreadable) {
  // Root passes the permission check despite mode 0, so the read would succeed and the expected
  // error could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "skipped: root reads a file without read permission";
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.write("locked.txt", "1\n2\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  expect_error(read_file(path, by_content, 0.01), path, 0, "Permission denied");
}

// The table has a header of time plus 21 labels, 22 in all, and two rows; a null format means
// detection, and a dt is only needed by the one-column file.
TEST(read_file, dispatch) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  std::string table = "time";
  std::string row = "0";
  for (int k = 1; k <= 21; ++k) {
    table += ",a" + std::to_string(k);
    row += ",0.5";
  }
  // row.substr(1) drops the leading "0", so the second row starts "0.01" with the same 21 values.
  table += "\n" + row + "\n0.01" + row.substr(1) + "\n";
  const std::string at2 = dir.write("r.AT2", at2_text);
  const std::string two = dir.write("two.csv", "time,acc\n0,1.5\n0.02,2.5\n");
  const std::string one = dir.write("one.txt", "1.5\n2.5\n");
  const std::string tab = dir.write("table.csv", table);
  const std::string junk = dir.write("junk.txt", "hello\nworld\n");
  struct {
    std::string path;
    const format_entry* f;
    std::optional<double> dt;
    long line;  // -1: read
    std::string what;
  } cases[] = {
      {at2, by_content, std::nullopt, -1, ""},
      {at2, format_named("at2"), std::nullopt, -1, ""},
      {two, by_content, std::nullopt, -1, ""},
      {two, format_named("columns"), std::nullopt, -1, ""},
      {one, by_content, 0.02, -1, ""},
      {one, by_content, std::nullopt, 0, "one column and no --dt"},
      {tab, by_content, std::nullopt, -1, ""},
      {tab, format_named("table"), std::nullopt, -1, ""},
      {junk, by_content, std::nullopt, 0,
       "unknown format (not AT2: it ends at line 2, within the four header lines; not a table: "
       "line 1 has 1 label, not 22; not K-NET: line 1 does not start with 'Origin Time'; not ESM: "
       "line 1 does not start with 'EVENT_NAME:'; not SMC: line 1 names no accelerogram, velocity "
       "or displacement; not BBP: no comment line (# or %) above line 1; " +
           others +
           "not columns: line 2 has "
           "'world', not a number, below line 1 taken for the header); name the format with -f "
           "at2, "
           "table, knet, esm, smc, bbp, cosmos, csmip, geonet or columns"},
      {two, format_named("at2"), std::nullopt, 3, "the file ends within the four header lines"},
      {at2, format_named("columns"), std::nullopt, 2,
       "3 columns; expected acceleration, or time and acceleration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.what);
    const read_result r = read_file(c.path, c.f, c.dt);
    if (c.line >= 0) {
      expect_error(r, c.path, c.line, c.what);
      continue;
    }
    ASSERT_FALSE(r.error.has_value()) << r.error->what;
    // A table holds 21 records, named after the file and their labels.
    const bool is_table = c.path == tab;
    ASSERT_EQ(r.records.size(), is_table ? 21U : 1U);
    // Only the first record's name is checked; a table's records take the file path plus '#' and
    // their label, here a1.
    EXPECT_EQ(r.records[0].name, is_table ? c.path + "#a1" : c.path);
  }
  // A second read by detection checks the contents as well as the count: the unit from the header,
  // and dt and samples bit for bit against strtod.
  const read_result r = read_file(at2, by_content, std::nullopt);
  ASSERT_EQ(r.records.size(), 1U);
  EXPECT_EQ(r.records[0].unit, base::unit::g);
  EXPECT_EQ(bits(r.records[0].dt), bits(c_value(".0050")));
  expect_values(r.records[0].acc, {".1234567E-02", "-.8090828E-04", "0.1000000E+01"});
}

// A file far larger than one read comes back whole.
TEST(read_file, large_file_whole) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  std::string text;
  std::vector<std::string> values;
  // 50000 lines with CR LF endings, each a value such as "12.25e-3", make a file well over a few
  // hundred kilobytes; the bytes are compared first, then the values read as one column.
  for (int i = 0; i < 50000; ++i) {
    values.push_back(std::to_string(i) + ".25e-3");
    text += values.back() + "\r\n";
  }
  const std::string path = dir.write("big.txt", text);
  const file_bytes f = read_bytes(path);
  ASSERT_FALSE(f.error.has_value());
  EXPECT_EQ(f.bytes, text);
  const read_result r = read_file(path, by_content, 0.005);
  ASSERT_FALSE(r.error.has_value()) << r.error->what;
  expect_values(r.records[0].acc, values);
}

// Returns `n` bytes of text that differ from place to place, so that a misplaced copy shows.
std::string varied_text(std::size_t n, unsigned seed) {
  // A linear congruential step per byte picks a digit from bits 16 and up; the seed makes each
  // file's text distinct, and every 61st byte is a newline, giving lines of 60 digits.
  std::string text(n, ' ');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245U + 12345U;
    text[i] = static_cast<char>('0' + (seed >> 16) % 10);
    if (i % 61 == 60) text[i] = '\n';
  }
  return text;
}

// One buffer reads small and large files in turn, each whole, and a stream of unknown size grows
// it step by step past the size from which its store is mapped on huge pages, the bytes already
// read carried over at each step.
TEST(file_buffer, small_large_and_streamed_files_whole) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  // 1000 bytes, 6 MiB, 9 MiB plus 7 and 7 MiB; the odd 7 keeps the larger size off any
  // power-of-two or page boundary.
  const std::string small = varied_text(1000, 1), large = varied_text(6 << 20, 2);
  const std::string larger = varied_text((9 << 20) + 7, 3), streamed = varied_text(7 << 20, 4);
  const std::string small_path = dir.write("small.txt", small);
  const std::string large_path = dir.write("large.txt", large);
  const std::string larger_path = dir.write("larger.txt", larger);
  file_buffer buffer;
  const struct {
    const std::string& path;
    const std::string& text;
  } files[] = {{small_path, small},
               {large_path, large},
               {small_path, small},
               {larger_path, larger},
               {large_path, large}};
  // The order small, large, small, larger, large makes the one buffer grow, shrink and grow again,
  // so stale bytes from an earlier file would show.
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    ASSERT_FALSE(buffer.read(f.path).has_value());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of both texts.
    EXPECT_TRUE(buffer.text() == f.text);
  }

  const std::string fifo = dir.path() + "/stream";
  // A FIFO has no size to read ahead of time, so the buffer must grow as bytes arrive.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
  // thread while fresh.read opens the other end.
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(streamed.data(), 1, streamed.size(), out);
    std::fclose(out);
  });
  file_buffer fresh;
  const std::optional<read_error> error = fresh.read(fifo);
  // Joining before the assertions matters: an ASSERT that returned early would destroy a joinable
  // std::thread and terminate the test binary.
  writer.join();
  ASSERT_FALSE(error.has_value()) << error->what;
  // The size check comes first, giving a short message before the whole-text comparison.
  EXPECT_EQ(fresh.text().size(), streamed.size());
  EXPECT_TRUE(fresh.text() == streamed);
}

}  // namespace
}  // namespace spectra::records
