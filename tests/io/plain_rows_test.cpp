// The plain-row reader against the free-form read it stands in for.
#include "io/plain_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/free_read.h"
#include "io/slot.h"

namespace spectra::io {
namespace {

constexpr int values = 4;
constexpr std::size_t max_rows = 64;

struct table {
  std::vector<std::vector<float>> columns =
      std::vector<std::vector<float>>(values, std::vector<float>(max_rows + 1, 0.0F));
  std::size_t rows = 0;
};

// Reads rows with the free-form read from the slot's position on, as the table read does.
void read_rows(file_slot& u, table& t) {
  free_read rd;
  while (t.rows < max_rows) {
    if (free_read_begin(rd, u, eof_mode::report) != read_status::ok) return;
    bool whole = true;
    for (int k = 0; k < values && whole; ++k) {
      whole = free_read_real(rd, t.columns[static_cast<std::size_t>(k)][t.rows]) == read_status::ok;
    }
    if (!whole || free_read_end(rd) != read_status::ok) return;
    ++t.rows;
  }
}

// Reads the plain rows at the front, then the rest with the free-form read.
table read_both_ways(const std::string& text) {
  file_slot& u = slot(slot_data);
  u.attach_memory(text, "t.txt");
  table t;
  std::vector<float*> columns;
  for (auto& c : t.columns) columns.push_back(c.data());
  std::size_t used = 0;
  const std::string_view rest(u.ahead(), static_cast<std::size_t>(u.ahead_end() - u.ahead()));
  t.rows = read_plain_rows(rest, values, columns.data(), max_rows, used);
  u.skip_to(rest.data() + used);
  read_rows(u, t);
  return t;
}

table read_free_form(const std::string& text) {
  file_slot& u = slot(slot_data);
  u.attach_memory(text, "t.txt");
  table t;
  read_rows(u, t);
  return t;
}

void expect_same(const table& want, const table& got, const std::string& text) {
  ASSERT_EQ(want.rows, got.rows) << text;
  for (int k = 0; k < values; ++k) {
    for (std::size_t r = 0; r <= max_rows; ++r) {
      const auto i = static_cast<std::size_t>(k);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(want.columns[i][r]),
                std::bit_cast<std::uint32_t>(got.columns[i][r]))
          << "value " << k << " of row " << r << " in:\n"
          << text;
    }
  }
}

TEST(plain_rows, stops_where_the_free_form_read_must_take_over) {
  struct {
    const char* text;
    std::size_t plain;  // rows the plain reader takes
  } cases[] = {
      {"1,2,3,4\n5 6\t7 , 8\n", 2},
      {"1,2,3,4\r\n5,6,7,8\r\n", 2},
      {"  1,2,3,4,\n-1.5e3,+.25,2.5-1,5d-3 surplus, q\n", 2},
      {"1.5.3,4,5\n", 1},             // two values in one field's text
      {"1,2,3,4\n\n5,6,7,8\n", 1},    // a blank line joins the next row
      {"1,2,3\n4\n5,6,7,8\n", 0},     // a row over two lines
      {"1,,3,4\n5,6,7,8\n", 0},       // a null
      {"1,,3,4,5\n5,6,7,8\n", 0},     // a null and one surplus value: still four values
      {"1,2/\n5,6,7,8\n", 0},         // a slash
      {"2*1,3,4\n", 0},               // a repeat count
      {"1,2,3,4\n5,6,7,8", 1},        // a last line without a line end
      {"1,2,3,4\r\r\n5,6,7,8\n", 2},  // a carriage return in the discarded rest
      {"0,0,0,1e39\n-0,1e-50,-1e-50,1e-46\n", 2},
      {"1,2,3,4\n5,6,7,8\x1a"
       "9,9,9,9\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    slot(slot_data).attach_memory(c.text, "t.txt");
    const std::string_view rest(
        slot(slot_data).ahead(),
        static_cast<std::size_t>(slot(slot_data).ahead_end() - slot(slot_data).ahead()));
    table t;
    std::vector<float*> columns;
    for (auto& col : t.columns) columns.push_back(col.data());
    std::size_t used = 0;
    EXPECT_EQ(read_plain_rows(rest, values, columns.data(), max_rows, used), c.plain);
    expect_same(read_free_form(c.text), read_both_ways(c.text), c.text);
  }
}

TEST(plain_rows, random_tables_read_as_the_free_form_read_reads_them) {
  // Mostly plain lines, with now and then a line that only the free-form read may take.
  const char* odd[] = {"\n",   ",",   "1,,2", "3*2.5",       "7/",     "1 2\n3 4",
                       "5.25", "-.5", ".1.2", "9,8,7,6,5,4", "1e5-2,3"};
  std::mt19937 gen(5);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const int lines = 1 + static_cast<int>(gen() % 12);
    for (int l = 0; l < lines; ++l) {
      if (gen() % 6 == 0) {
        text += odd[gen() % std::size(odd)];
      } else {
        for (int k = 0; k < values; ++k) {
          if (k > 0) text += gen() % 2 ? "," : " \t";
          text += std::to_string(static_cast<int>(gen() % 2001) - 1000);
          if (gen() % 3 == 0) {
            text += '.';
            text += std::to_string(gen() % 1000);
          }
          if (gen() % 4 == 0) {
            text += 'e';
            text += std::to_string(static_cast<int>(gen() % 9) - 4);
          }
        }
      }
      text += gen() % 5 == 0 ? "\r\n" : "\n";
    }
    expect_same(read_free_form(text), read_both_ways(text), text);
  }
}

}  // namespace
}  // namespace spectra::io
