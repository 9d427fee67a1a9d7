// Black-box cases whose tables are too large for fixtures, or need a file state git cannot hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "black_box.h"

namespace spectra::black_box {
namespace {

constexpr const char* answers = "t.txt\n0.05\nout.csv\n";
constexpr const char* reading_line = "lately reading sequential formatted external IO\n";

// Checks a diagnostic whose first line the program words itself: the state and direction lines
// are fixed, and a last-format line appears exactly when the failure came from a list read.
void expect_open_or_read_failure(const std::string& err, const std::string& name) {
  const auto lines = split_lines(err);
  ASSERT_GE(lines.size(), 3u) << escaped(err);
  const bool at_open = lines[0].starts_with("open: ");
  EXPECT_TRUE(at_open || lines[0].starts_with("list in: ") || lines[0].starts_with("read start: "))
      << escaped(lines[0]);
  EXPECT_EQ(lines[1], "apparent state: unit 11 named " + name + "\n");
  if (at_open) {
    EXPECT_EQ(lines.size(), 3u) << escaped(err);
  } else {
    ASSERT_EQ(lines.size(), 4u) << escaped(err);
    EXPECT_EQ(lines[2], "last format: list io\n");
  }
  EXPECT_EQ(lines.back(), reading_line);
}

// Complete runs on tables too large for fixtures: the seven lines, nothing on standard error,
// status 0, and the table left as it was.
TEST(dialogue, complete_runs_echo_the_rows_and_the_step) {
  struct {
    int rows;
    double step;
    int decimals;
    const char* echo;
  } cases[] = {
      {2000, 0.01, 2, " nn and DT= 2000  0.00999999978"},
      {4000, 0.005, 3, " nn and DT= 4000  0.00499999989"},
      {33000, 0.02, 2, " nn and DT= 33000  0.0199999996"},  // the capacity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echo);
    scratch s;
    const std::string table = make_table(c.rows, c.step, c.decimals);
    s.put("a.txt", table);
    const outcome got = s.run("a.txt\n0.05\nout.csv\n");
    EXPECT_TRUE(same_bytes("standard output", transcript(c.echo), got.out));
    EXPECT_TRUE(same_bytes("standard error", "", got.err));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_TRUE(same_bytes("table after the run", table, slurp(s.work() / "a.txt")));
  }
}

// A table of exactly 33000 rows is swept whole: here only its last row moves the ground (in the
// first and the last record), and the spectra of those two records are not zero.
TEST(dialogue, last_row_of_a_full_table_is_swept) {
  std::string table = "time";
  for (int j = 1; j <= 21; ++j) table += ",a" + std::to_string(j);
  table += '\n';
  for (int i = 0; i < 33000; ++i) {
    const bool last = i == 32999;
    table += std::to_string(i) + ".0e-2,";
    table += last ? "500" : "0";
    table += ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
    table += last ? "500\n" : "0\n";
  }
  scratch s;
  s.put("t.txt", table);
  const outcome got = s.run(answers);
  ASSERT_EQ(got.status, "exit 0") << escaped(got.err);
  const auto lines = split_lines(slurp(s.work() / "out.csv"));
  ASSERT_EQ(lines.size(), 2992u);
  // Period 0.05 s: the period, then Sa of records 1 to 21.
  std::vector<double> fields;
  std::string_view line = lines[1];
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(',', at), line.size());
    fields.push_back(std::stod(std::string(line.substr(at, end - at))));
    at = end + 1;
  }
  ASSERT_EQ(fields.size(), 64u) << escaped(lines[1]);
  EXPECT_EQ(fields[0], 0.05);
  EXPECT_GT(fields[1], 1.0) << escaped(lines[1]);
  EXPECT_EQ(fields[2], 0.0) << escaped(lines[1]);
  EXPECT_GT(fields[21], 1.0) << escaped(lines[1]);
}

// Our choice for row 33001: stop with the fatal diagnostic rather than drop rows silently.
TEST(table_read, row_beyond_capacity_stops) {
  scratch s;
  s.put("t.txt", make_table(33001, 0.01, 2));
  const outcome got = s.run(answers);
  EXPECT_TRUE(same_bytes("standard output", table_prompt(), got.out));
  const auto lines = split_lines(got.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("list in: ")) << escaped(lines[0]);
  EXPECT_NE(lines[0].find("33000"), std::string::npos) << escaped(lines[0]);
  EXPECT_EQ(got.status, "signal 6");
}

// Only trailing blanks are cut from a name; a trailing tab names another file.
TEST(table_read, trailing_tab_stays_in_name) {
  scratch s;
  s.put("t.txt\t", make_table(2, 0.25, 2));
  s.put("t.txt", make_table(3, 0.5, 1));
  const outcome got = s.run("t.txt\t\n0.05\nout.csv\n");
  EXPECT_TRUE(same_bytes("standard output", transcript(" nn and DT= 2  0.25"), got.out));
  EXPECT_TRUE(same_bytes("standard error", "", got.err));
  EXPECT_EQ(got.status, "exit 0");
}

TEST(table_read, directory_name_stops) {
  scratch s;
  s.put("d/inside.txt", "kept\n");
  const outcome got = s.run("d\n0.05\nout.csv\n");
  EXPECT_TRUE(same_bytes("standard output", table_prompt(), got.out));
  expect_open_or_read_failure(got.err, "d");
  EXPECT_EQ(got.status, "signal 6");
  EXPECT_TRUE(fs::is_directory(s.work() / "d"));
  EXPECT_TRUE(same_bytes("file in the folder", "kept\n", slurp(s.work() / "d/inside.txt")));
}

TEST(table_read, unreadable_file_stops_and_stays) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  scratch s;
  const std::string table = make_table(3, 0.02, 2);
  s.put("t.txt", table);
  const fs::path path = s.work() / "t.txt";
  fs::permissions(path, fs::perms::none);
  const outcome got = s.run(answers);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(same_bytes("standard output", table_prompt(), got.out));
  expect_open_or_read_failure(got.err, "t.txt");
  EXPECT_EQ(got.status, "signal 6");
  EXPECT_TRUE(same_bytes("table after the run", table, slurp(path)));
}

}  // namespace
}  // namespace spectra::black_box

namespace spectra::black_box {
namespace {

// A large table is read in parts at once where its rows stand one per plain line; any other
// line, wherever it falls, must give what reading it row by row gives: here the same values.
TEST(table_read, irregular_lines_read_as_their_regular_equivalents) {
  const std::string regular = make_table(33000, 0.01, 2);
  auto lines = split_lines(regular);  // lines[r + 1] holds row r
  const auto rewrite = [&](auto edit) {
    auto copy = lines;
    edit(copy);
    std::string text;
    for (const auto& l : copy) text += l;
    return text;
  };
  const auto nth_comma = [](const std::string& line, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) at = line.find(',', at + 1);
    return at;
  };
  struct variant {
    const char* what;
    std::string table;
  } variants[] = {
      {"a row over two lines",
       rewrite([&](auto& l) { l[20001].replace(nth_comma(l[20001], 11), 1, "\n"); })},
      {"a null for a zero", rewrite([&](auto& l) {
         auto& row = l[30001];
         row.replace(row.find(",0.00,"), 6, ",,");
       })},
      {"a row over two lines, then a null far after it", rewrite([&](auto& l) {
         l[20001].replace(nth_comma(l[20001], 11), 1, "\n");
         auto& row = l[30001];
         row.replace(row.find(",0.00,"), 6, ",,");
       })},
      {"a repeat count of one",
       rewrite([&](auto& l) { l[101].insert(nth_comma(l[101], 1) + 1, "1*"); })},
      {"surplus values and a blank line", rewrite([&](auto& l) {
         l[12001].insert(l[12001].size() - 1, ",9,9 end");
         l[25001].insert(0, "\n");
       })},
      {"CR LF line ends", rewrite([&](auto& l) {
         for (auto& line : l) line.insert(line.size() - 1, "\r");
       })},
  };
  scratch plain;
  plain.put("t.txt", regular);
  const outcome want = plain.run(answers);
  ASSERT_EQ(want.status, "exit 0") << want.err;
  const std::string want_table = slurp(plain.work() / "out.csv");
  for (const auto& v : variants) {
    SCOPED_TRACE(v.what);
    ASSERT_NE(v.table, regular);
    scratch s;
    s.put("t.txt", v.table);
    const outcome got = s.run(answers);
    EXPECT_TRUE(same_bytes("standard output", want.out, got.out));
    EXPECT_EQ(got.status, "exit 0") << got.err;
    EXPECT_TRUE(same_bytes("spectrum table", want_table, slurp(s.work() / "out.csv")));
  }
}

}  // namespace
}  // namespace spectra::black_box
