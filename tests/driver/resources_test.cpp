// Runs at the edges of the machine: processor counts, line lengths, memory. The program's
// answer may depend on none of them, and a resource that runs out ends the run through the fatal
// diagnostic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "black_box.h"

namespace spectra::black_box {
namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

constexpr const char* answers = "t.txt\n0.05\nout.csv\n";

std::string header() {
  std::string h = "time";
  for (int j = 1; j <= 21; ++j) h += ",a" + std::to_string(j);
  return h + "\n";
}

std::string row(double time) {
  std::string r = std::to_string(time);
  for (int j = 1; j <= 21; ++j) r += "," + std::to_string(j * 0.01);
  return r;
}

// Tables whose last lines are long enough to span any split of the file by processors; the
// answer is the one the table's syntax gives, on one processor and on all of them.
TEST(table_read, same_answer_on_one_processor_and_on_all) {
  std::string rows_4 = header();
  for (int i = 0; i < 4; ++i) rows_4 += row(i * 0.01) + (i < 3 ? "\n" : "");
  rows_4 += std::string(600000, ' ');  // the last row ends in blanks and no line end: it counts

  // Row 2 is cut short by the end of the file: not counted, yet its time enters DT.
  const std::string cut_row_2 = header() + row(0) + "\n0.02" + std::string(700000, ' ');

  std::string nul_tail = header();
  for (int i = 0; i < 6000; ++i) nul_tail += row(i * 0.01) + "\n";
  nul_tail += std::string(300000, '\0');  // no number: the read of row 6001 stops the run

  struct {
    const char* what;
    std::string table;
    std::string out;
    std::string err_first_line;
    const char* status;
  } cases[] = {
      {"4 rows, blanks after the last", rows_4, transcript(" nn and DT= 4  0.00999999978"), "",
       "exit 0"},
      {"row 2 cut short", cut_row_2, transcript(" nn and DT= 1  0.0199999996"), "", "exit 0"},
      {"NUL bytes after 6000 rows", nul_tail, table_prompt(),
       "invalid number: incomprehensible list input\n", "signal 6"},
  };
  for (const auto& c : cases) {
    for (const bool one_cpu : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (one_cpu ? ", one processor" : ", all processors"));
      scratch s;
      s.put("t.txt", c.table);
      running r = s.start(answers, one_cpu ? std::optional<int>(0) : std::nullopt);
      const outcome got = r.wait();
      EXPECT_TRUE(same_bytes("standard output", c.out, got.out));
      const auto err = split_lines(got.err);
      EXPECT_EQ(err.empty() ? "" : err[0], c.err_first_line);
      EXPECT_EQ(got.status, c.status);
    }
  }
}

// No line is held whole: a line of 256 MiB (a hole of NUL bytes after the last value of row 1,
// which the end of the read discards) costs no more memory than a short one.
TEST(table_read, memory_does_not_grow_with_the_line_length) {
  if (sanitized) GTEST_SKIP() << "resident memory means nothing under AddressSanitizer";
  scratch s;
  const fs::path path = s.work() / "t.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << header() << row(0);
  }
  const auto hole = std::uintmax_t{256} << 20;
  fs::resize_file(path, fs::file_size(path) + hole);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "\n" << row(0.005) << "\n";
  }
  const outcome got = s.run(answers);
  EXPECT_TRUE(same_bytes("standard output", transcript(" nn and DT= 2  0.00499999989"), got.out));
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_LT(got.max_rss_kb, 64 * 1024) << "peak resident memory in KiB";
}

// Under every address-space limit from 30 to 64 MiB the run completes as without one, or stops
// with "out of free space" through the fatal diagnostic, never through the C++ run time; below
// what the loader needs the program never starts, which is no run of ours.
TEST(ends_of_run, memory_exhaustion_ends_through_the_fatal_diagnostic) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit here";
  std::string table = header();
  for (int i = 0; i < 18000; ++i) table += row(i * 0.005) + "\n";
  int completed = 0, diagnosed = 0;
  for (unsigned long mib = 30; mib <= 64; ++mib) {
    SCOPED_TRACE("address space limit " + std::to_string(mib) + " MiB");
    scratch s;
    s.put("t.txt", table);
    launch how;
    how.address_space = mib << 20;
    const outcome got = s.run(how, answers);
    if (got.status == "exit 127" &&
        got.err.find("error while loading shared libraries") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(got.err.find("terminate"), std::string::npos) << got.err;
    if (got.status == "exit 0") {
      ++completed;
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(fs::file_size(s.work() / "out.csv"), 1723457U);
      continue;
    }
    ++diagnosed;
    EXPECT_EQ(got.status, "signal 6");
    const auto err = split_lines(got.err);
    ASSERT_GE(err.size(), 3U) << got.err;
    EXPECT_TRUE(err[0] == "malloc failure: out of free space\n" ||
                err[0] == "no space: out of free space\n")
        << got.err;
    EXPECT_TRUE(err[1].starts_with("apparent state: unit ")) << got.err;
  }
  EXPECT_GT(completed, 0);
  std::printf("%d limits completed, %d ended with out of free space\n", completed, diagnosed);
}

}  // namespace
}  // namespace spectra::black_box
