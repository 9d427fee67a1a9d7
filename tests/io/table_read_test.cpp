// The table read in windows and chunks on several threads, from memory, in place and from a file,
// against the free-form read alone.
#include "io/table_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/fatal.h"
#include "io/slot.h"

namespace spectra::io {
namespace {

constexpr int records = 3;
// Every capacity a test uses stays at or below this, and the grow callback refuses to pass it, so
// no read can write beyond the arrays.
constexpr int room = 1024;  // rows the arrays hold, whatever the capacity says

// Everything `expect_same` compares between two reads. The arrays start filled with -7 so rows a
// read never touches are compared too, and a stray write past the rows read shows as a difference.
struct outcome {
  std::vector<float> time = std::vector<float>(room, -7.0F);
  std::array<std::vector<float>, records> ddy;
  table_result result{};
  bool at_end = false;
  long line = 0;  // of a memory slot, where the read stopped
  std::string diagnostic;
  // Counts every call of the grow callback, the refused ones included, so two reads must ask for
  // growth the same number of times.
  int grows = 0;
  outcome() { ddy.fill(std::vector<float>(room, -7.0F)); }
};

struct limits {
  int capacity;
  // Without growth the read must live with `capacity` rows.
  bool grows;  // doubles the capacity up to `room`
};

// Where a read takes its text from: a memory slot's copy, the text itself, or a file.
enum class source { memory, view, file };

// Reads `text` from `from`.
outcome read(const std::string& text, const row_reading& how, limits lim, source from) {
  // The time column and one column per record point into `out`, so whatever the read writes lands
  // where `expect_same` looks.
  outcome out;
  std::array<float*, records> columns{};
  for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = out.ddy[j].data();
  // No grow callback unless `lim.grows`; the initial capacity comes from `lim`.
  table_columns into{out.time.data(), columns.data(), records, lim.capacity, {}, nullptr};
  if (lim.grows) {
    // Each call counts, then doubles the capacity unless that would pass `room`: from 64 it grants
    // 128, 256, 512 and 1024, and refuses the next call, since 2048 > 1024.
    into.grow = [&out](table_columns& c) {
      ++out.grows;
      if (c.capacity * 2 > room) return false;
      c.capacity *= 2;
      return true;
    };
  }
  file_slot src(slot_data);
  std::string path;
  if (from == source::file) {
    // A fresh temporary file per read, so concurrent or repeated reads never share one; it is
    // removed before returning.
    char name[] = "/tmp/table_read_test_XXXXXX";
    const int fd = ::mkstemp(name);
    path = name;
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
    src.attach_input(fd, path, true);
  } else if (from == source::view) {
    src.attach_memory_view(text, "t.txt");
  } else {
    src.attach_memory(text, "t.txt");
  }
  // Kept alive over the whole try, so a fatal stop in the read reaches the catch below and ends as
  // diagnostic text two reads can compare, not as the end of the test.
  const fatal_to_caller catching;
  try {
    out.result = read_table_from(src, into, how);
    out.at_end = src.at_end();
  } catch (const fatal_stop& stop) {
    out.diagnostic = stop.context + ": " + stop.message;
  }
  // Only memory slots count lines, so a file read keeps 0 here.
  if (from != source::file) out.line = src.memory_line();
  src.abandon();
  if (!path.empty()) std::remove(path.c_str());
  return out;
}

// Compares floats by their bits, so -0 differs from 0 and identical NaNs compare equal.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

void expect_same(const outcome& want, const outcome& got) {
  ASSERT_EQ(want.diagnostic, got.diagnostic);
  ASSERT_EQ(want.result.nn, got.result.nn);
  ASSERT_EQ(bits(want.result.dt), bits(got.result.dt));
  ASSERT_EQ(want.at_end, got.at_end);
  ASSERT_EQ(want.line, got.line);
  ASSERT_EQ(want.grows, got.grows);
  // All `room` rows, not only the `nn` read, so writes past the end of the table are caught.
  for (std::size_t i = 0; i < static_cast<std::size_t>(room); ++i) {
    ASSERT_EQ(bits(want.time[i]), bits(got.time[i])) << "time of row " << i;
    for (std::size_t j = 0; j < records; ++j)
      ASSERT_EQ(bits(want.ddy[j][i]), bits(got.ddy[j][i])) << "record " << j << ", row " << i;
  }
}

// A header and `rows` plain rows in the forms the real tables use.
std::vector<std::string> plain_lines(int rows) {
  // The header takes index 0, so row `i` sits at index `i + 1`.
  std::vector<std::string> lines = {"time,a,b,c\n"};
  const char* forms[] = {"%.7E", "%.3f", "%g", "%.9e"};
  for (int i = 0; i < rows; ++i) {
    char buf[160];
    // A value that changes sign and size from row to row: row 0 gives (0 - 8) * 1.37e-3 * 1 =
    // -0.01096.
    const double v = (i % 17 - 8) * 1.37e-3 * (i + 1);
    // Time steps of 0.005 s with three decimals: row 150 is 0.750, which the null test rewrites as
    // 0.75.
    std::snprintf(buf, sizeof buf, "%.3f,", i * 0.005);
    std::string line = buf;
    for (int j = 0; j < records; ++j) {
      // The format rotates with `(i + j) % 4`, so each row mixes all four forms.
      std::snprintf(buf, sizeof buf, forms[(i + j) % 4], v * (j + 1));
      line += buf;
      // Record values part by " \t" on every fifth row and by commas elsewhere, with nothing after
      // the last; time is always followed by the comma in its own format.
      line += j + 1 < records ? (i % 5 == 0 ? " \t" : ",") : "";
    }
    // Rows with `i % 7 == 3` end in CR LF.
    lines.push_back(line + (i % 7 == 3 ? "\r\n" : "\n"));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l;
  return text;
}

TEST(table_read, chunks_and_windows_read_as_the_free_form_read) {
  const std::vector<std::string> plain = plain_lines(300);
  const auto with = [&](int row, const std::string& line) {
    std::vector<std::string> lines = plain;
    // `row + 1` skips the header.
    lines[static_cast<std::size_t>(row) + 1] = line;
    return joined(lines);
  };
  const struct {
    const char* what;
    std::string text;
  } tables[] = {
      {"plain rows alone", joined(plain)},
      {"a null in the middle", with(150, "0.75,,2,3\n")},
      {"a row over two lines", with(151, "0.755,1\n2,3\n")},
      {"a slash in the first row", with(0, "0,1/\n")},
      {"a repeat count in the last row", with(299, "1.495,3*2\n")},
      {"a blank line", with(77, "\n")},
      {"a bad number", with(200, "1.0,2,x,4\n")},
      {"a control-Z in the middle", with(120, "0.6,1,2,3\x1a junk\n")},
      {"no line end after the last row", joined(plain).substr(0, joined(plain).size() - 1)},
      {"the header alone", plain[0]},
  };
  // All rows at once, a capacity of 100 and one of 300 below and at the table's 300 rows, and a
  // capacity of 64 that must grow to 512.
  const limits every_limit[] = {{room, false}, {100, false}, {300, false}, {64, true}};
  // The reference reading; each other read turns both flags on and sets chunk, window and threads.
  const row_reading free_form{false, false};
  int reads = 0;
  for (const auto& t : tables) {
    for (const limits lim : every_limit) {
      // Read once per table and limit from memory; each combination below must match it exactly.
      const outcome want = read(t.text, free_form, lim, source::memory);
      for (const std::size_t chunk : {1, 7, 100000}) {
        for (const std::size_t window : {1, 40, 1 << 20}) {
          for (const int threads : {1, 3, 8}) {
            for (const source from : {source::memory, source::view, source::file}) {
              SCOPED_TRACE(std::string(t.what) + ", capacity " + std::to_string(lim.capacity) +
                           (lim.grows ? " growing" : "") + ", chunks of " + std::to_string(chunk) +
                           ", window " + std::to_string(window) + ", " + std::to_string(threads) +
                           " threads" +
                           (from == source::file   ? ", from a file"
                            : from == source::view ? ", in place"
                                                   : ""));
              ++reads;
              outcome got = read(t.text, {true, true, chunk, window, threads}, lim, from);
              if (from == source::file) got.line = want.line;  // a file slot counts no lines
              expect_same(want, got);
              // ASSERTs inside `expect_same` only leave that function, so the test stops here at
              // the first fatal failure.
              if (testing::Test::HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
  // 10 tables, 4 limits and three values in each of the four inner loops: 3240 reads, so no loop
  // was cut short.
  EXPECT_EQ(reads, 10 * 4 * 3 * 3 * 3 * 3);
}

}  // namespace
}  // namespace spectra::io
