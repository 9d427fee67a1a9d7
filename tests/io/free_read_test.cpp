// Unit tests of the free-form read: numbers, labels, nulls, repeat counts, the slash and the ends.
#include "io/free_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/slot.h"

namespace spectra::io {
namespace {

// Marks a target that no item has assigned.
constexpr float untouched = -777.0f;
constexpr char fill_char = '#';

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Returns the float that the C library's strtod, rounded to single, gives for `text`.
float oracle(const char* text) { return static_cast<float>(std::strtod(text, nullptr)); }

file_slot& feed(std::string_view bytes) {
  file_slot& u = slot(slot_data);
  u.attach_memory(std::string(bytes), "t.txt");
  return u;
}

struct reals_result {
  std::vector<read_status> status;
  std::vector<float> value;
  read_status end;
};

// Runs one read of `n` real items, each target starting out untouched.
reals_result read_reals(file_slot& u, int n, eof_mode mode = eof_mode::report) {
  reals_result r;
  free_read rd;
  EXPECT_EQ(free_read_begin(rd, u, mode), read_status::ok);
  for (int i = 0; i < n; ++i) {
    float x = untouched;
    r.status.push_back(free_read_real(rd, x));
    r.value.push_back(x);
  }
  r.end = free_read_end(rd);
  return r;
}

reals_result read_reals(std::string_view input, int n, eof_mode mode = eof_mode::report) {
  return read_reals(feed(input), n, mode);
}

struct texts_result {
  std::vector<read_status> status;
  std::vector<std::string> value;
  read_status end;
};

// Runs one read of text items of the given widths, each target starting out as fill_char.
texts_result read_texts(file_slot& u, std::vector<std::size_t> widths,
                        eof_mode mode = eof_mode::report) {
  texts_result r;
  free_read rd;
  EXPECT_EQ(free_read_begin(rd, u, mode), read_status::ok);
  for (std::size_t w : widths) {
    std::string target(w, fill_char);
    r.status.push_back(free_read_text(rd, target));
    r.value.push_back(target);
  }
  r.end = free_read_end(rd);
  return r;
}

texts_result read_texts(std::string_view input, std::vector<std::size_t> widths,
                        eof_mode mode = eof_mode::report) {
  return read_texts(feed(input), std::move(widths), mode);
}

void expect_values(const reals_result& got, const std::vector<float>& want) {
  ASSERT_EQ(got.value.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.status[i], read_status::ok);
    EXPECT_EQ(bits(got.value[i]), bits(want[i])) << got.value[i] << " vs " << want[i];
  }
}

constexpr float inf = std::numeric_limits<float>::infinity();

// One numeric field per case, read as the single item of its read.
TEST(free_read, numeric_field_spellings) {
  struct row {
    const char* input;
    float want;
  };
  const row rows[] = {
      {"0.25", 0.25f},
      {".25", 0.25f},
      {"+.25", 0.25f},
      {"25e-2", 0.25f},
      {"25E-2", 0.25f},
      {"25d-2", 0.25f},
      {"25D-2", 0.25f},
      {"2.5-1", 0.25f},
      {"5.", 5.0f},
      {"5", 5.0f},
      {"5e0", 5.0f},
      {"1.5e3", 1500.0f},
      {"1.5E+3", 1500.0f},
      {"1.5d3", 1500.0f},
      {"1.5+3", 1500.0f},
      {"5-3", 0.005f},
      {"2+1", 20.0f},
      {"-0.1", -0.1f},
      {"0001.2500e0001", 12.5f},
      {"5.e1", 50.0f},
      {"1e000000000000005", 1e5f},
      // No significant digit: the value is zero, with no sign.
      {"0", 0.0f},
      {"-0.000", 0.0f},
      {".0", 0.0f},
      {"-.000", 0.0f},
      // Nearest double first, then single: this tie above 1 goes to even.
      {"1.00000005960464477539062500001", 1.0f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e99999999", inf},
      {"1e-40", oracle("1e-40")},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"1e-400", 0.0f},
      {"-1e-400", -0.0f},
      {"-1e-99999999", -0.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    expect_values(read_reals(std::string(r.input) + "\n", 1), {r.want});
  }
  // Zeros after the point ahead of the first significant digit are not among the 40.
  std::string tiny = "0." + std::string(44, '0') + "140129846432481707092372958328991613128";
  expect_values(read_reals(tiny + "\n", 1),
                {oracle("1.40129846432481707092372958328991613128e-45")});
}

// 85070596800837026223494223584045301760 lies halfway between two doubles that round to two
// different floats; the tie goes down, anything above it up.
TEST(free_read, only_forty_significant_digits_count) {
  struct row {
    const char* input;
    std::uint32_t want;
  };
  const row rows[] = {
      {"85070596800837026223494223584045301760", 0x7e800000},
      {"85070596800837026223494223584045301760.01", 0x7e800001},  // 40th digit counts
      {"85070596800837026223494223584045301760.001", 0x7e800000},
      {"85070596800837026223494223584045301760.009999999", 0x7e800000},
      // 45 digits: the last five only scale the first 40.
      {"850705968008370262234942235840453017600000001e-7", 0x7e800000},
      {"-850705968008370262234942235840453017600099999D-7", 0xfe800000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    reals_result got = read_reals(std::string(r.input) + "\n", 1);
    EXPECT_EQ(bits(got.value[0]), r.want);
  }
  expect_values(read_reals("123456789012345678901234567890123456789012345e-20\n", 1),
                {oracle("1234567890123456789012345678901234567890e-15")});
  expect_values(read_reals("123456789012345678901234567890123456789012345\n", 1), {inf});
}

// Values round to the nearest double and then to single, as strtod followed by a cast does.
TEST(free_read, numbers_round_to_nearest_like_the_c_library) {
  // Random decimal texts across the short cheap path and the long general one.
  std::mt19937 gen(3);
  std::string input;
  std::vector<std::string> texts;
  for (int k = 0; k < 20000; ++k) {
    std::string t = gen() % 2 ? "-" : "";
    int digits = 1 + static_cast<int>(gen() % 24);
    int point = static_cast<int>(gen() % static_cast<unsigned>(digits + 1));
    for (int i = 0; i < digits; ++i) {
      if (i == point) t += '.';
      // A leading nonzero digit: a text without one is plus zero, whatever its sign.
      t += static_cast<char>(i == 0 ? '1' + gen() % 9 : '0' + gen() % 10);
    }
    t += 'e' + std::to_string(static_cast<int>(gen() % 90) - 45);
    input += t + "\n";
    texts.push_back(t);
  }
  file_slot& u = feed(input);
  for (const std::string& t : texts) {
    reals_result r = read_reals(u, 1);
    ASSERT_EQ(bits(r.value[0]), bits(oracle(t.c_str()))) << t;
  }
}

// Texts of 16 and 17 significant digits at and beside the point halfway between two adjacent
// singles: the decimal value is rounded to double first, so a text whose double is the halfway
// point itself goes to even, even where the text lies a little above or below it.
TEST(free_read, numbers_near_a_halfway_point_round_twice) {
  std::mt19937 gen(17);
  std::string input;
  std::vector<std::string> texts;
  int double_rounding_matters = 0;
  for (int k = 0; k < 3000; ++k) {
    const auto low_bits = static_cast<std::uint32_t>(0x00800000u + gen() % 0x7e000000u);
    const float low = std::bit_cast<float>(low_bits);
    const float high = std::bit_cast<float>(low_bits + 1);
    // Exact in double: two singles differ by one bit below their last.
    const double halfway = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    for (const int digits : {16, 17}) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", digits - 1, halfway);
      std::string text = buf;
      texts.push_back(text);
      // One unit more and less in the last digit, unless that would carry.
      const std::size_t last = text.find('e') - 1;
      if (text[last] != '9') {
        std::string up = text;
        ++up[last];
        texts.push_back(up);
      }
      if (text[last] != '0') {
        std::string down = text;
        --down[last];
        texts.push_back(down);
      }
    }
  }
  for (const std::string& t : texts) {
    input += t + "\n";
    if (bits(oracle(t.c_str())) != bits(std::strtof(t.c_str(), nullptr))) ++double_rounding_matters;
  }
  // The texts must come near enough to the halfway points for the two roundings to part.
  ASSERT_GT(double_rounding_matters, 100);
  file_slot& u = feed(input);
  for (const std::string& t : texts) {
    reals_result r = read_reals(u, 1);
    ASSERT_EQ(bits(r.value[0]), bits(oracle(t.c_str()))) << t;
  }
}

// Several items per read: separators, nulls, the slash and values that run into each other.
TEST(free_read, items_and_separators) {
  struct row {
    const char* input;
    std::vector<float> want;
  };
  const float u = untouched;
  const std::vector<row> rows = {
      {"1,5\n", {1.0f, 5.0f}},
      {"1 \t 5\n", {1.0f, 5.0f}},
      {"1 , 5\n", {1.0f, 5.0f}},
      {"1.5.3\n", {1.5f, 0.3f}},
      {"1.5-3.5\n", {0.0015f, 0.5f}},
      {"1,,3\n", {1.0f, u, 3.0f}},
      {"1 , , 3\n", {1.0f, u, 3.0f}},
      {",\n7 8\n", {u, 7.0f, 8.0f}},
      {"1\n,2\n", {1.0f, u, 2.0f}},
      {"1,\n,2\n", {1.0f, u, 2.0f}},
      {"1\n\n  2\n3 4\n", {1.0f, 2.0f, 3.0f}},
      {"1 / 2 3\n", {1.0f, u, u}},
      {"1/2\n", {1.0f, u}},
      {"/\n5\n", {u, u}},
      {"+,5\n", {u, 5.0f}},
      {".,5\n", {u, 5.0f}},
      {"-/5\n", {u, u}},
      {"1\r\n,2\r\n", {1.0f, u, 2.0f}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    reals_result got = read_reals(r.input, static_cast<int>(r.want.size()));
    expect_values(got, r.want);
    EXPECT_EQ(got.end, read_status::ok);
  }
}

TEST(free_read, repeat_counts) {
  struct row {
    const char* input;
    std::vector<float> want;
  };
  const float u = untouched;
  const std::vector<row> rows = {
      {"3*1.5 2\n", {1.5f, 1.5f, 1.5f, 2.0f}},
      {"3*1.5,2\n", {1.5f, 1.5f, 1.5f, 2.0f}},
      {"2*1 ,,2\n", {1.0f, 1.0f, u, 2.0f}},
      {"+3*1\n", {1.0f, 1.0f, 1.0f}},
      {"003*-2.5e-1\n", {-0.25f, -0.25f, -0.25f}},
      {"3* 7\n", {u, u, u, 7.0f}},
      {"3*,7\n", {u, u, u, 7.0f}},
      {"2*\n7\n", {u, u, 7.0f}},
      {"2*/7\n", {u, u, u}},
      {"2*1/7\n", {1.0f, 1.0f, u}},
      {"2*3*4\n", {3.0f, 3.0f}},
      {"1e-50,2*-1e-50\n", {0.0f, -0.0f, -0.0f}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    expect_values(read_reals(r.input, static_cast<int>(r.want.size())), r.want);
  }

  std::vector<float> row_of_22(22, 0.0f);
  row_of_22[0] = 1.5f;
  expect_values(read_reals("1.5,21*0\n", 22), row_of_22);
}

TEST(free_read, repetition_left_over_is_dropped_at_the_end_of_the_read) {
  file_slot& u = feed("5*2\n7\n2147483647*1 8\n9");
  expect_values(read_reals(u, 3), {2.0f, 2.0f, 2.0f});
  expect_values(read_reals(u, 1), {7.0f});
  expect_values(read_reals(u, 2), {1.0f, 1.0f});
  expect_values(read_reals(u, 1), {9.0f});
}

TEST(free_read, slash_ends_the_read_and_the_next_starts_on_the_next_line) {
  file_slot& u = feed("1 / 2 3\n4 5\n");
  reals_result first = read_reals(u, 3);
  expect_values(first, {1.0f, untouched, untouched});
  EXPECT_EQ(first.end, read_status::ok);
  expect_values(read_reals(u, 2), {4.0f, 5.0f});
}

TEST(free_read, read_spans_lines_and_discards_the_rest_of_its_last) {
  file_slot& u = feed("1 2\n3 4 5 6\r\n7\n");
  expect_values(read_reals(u, 3), {1.0f, 2.0f, 3.0f});
  expect_values(read_reals(u, 1), {7.0f});
}

// How the file's end meets the items and free_read_end in report mode.
TEST(free_read, end_of_file_in_report_mode) {
  struct row {
    const char* input;
    int items;
    std::vector<read_status> status;
    read_status end;
  };
  constexpr read_status ok = read_status::ok;
  constexpr read_status eof = read_status::end_of_file;
  const std::vector<row> rows = {
      {"1 2", 2, {ok, ok}, ok},  // the mark is set by the last value: end returns at once
      {"1 2  \t", 2, {ok, ok}, ok},
      {"1 2,", 2, {ok, ok}, eof},
      {"1 2 x", 2, {ok, ok}, eof},
      {"1 2 3", 2, {ok, ok}, eof},
      {"1", 2, {ok, eof}, ok},
      {"1\n", 2, {ok, eof}, ok},
      {"", 1, {eof}, ok},
      {"2*5", 2, {ok, eof}, ok},  // the mark is looked at before the pending repetition
      {"1 \x1a 2\n", 2, {ok, eof}, ok},
      {"1\r2\n\x1a", 1, {ok}, ok},
      {"1 2\x1a\n3 4\n", 2, {ok, ok}, ok},  // the control-Z right after the last digit
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    reals_result got = read_reals(r.input, r.items);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.end, r.end);
  }
}

TEST(free_read, begin_reports_a_source_already_at_its_end) {
  file_slot& u = feed("1\n\x1a\n2\n");
  expect_values(read_reals(u, 1), {1.0f});
  reals_result cut = read_reals(u, 1);
  EXPECT_EQ(cut.status[0], read_status::end_of_file);
  free_read rd;
  EXPECT_EQ(free_read_begin(rd, u, eof_mode::report), read_status::end_of_file);
  EXPECT_EQ(free_read_end(rd), read_status::ok);
}

TEST(free_read, text_fields) {
  struct row {
    std::string input;
    std::vector<std::size_t> widths;
    std::vector<std::string> want;
  };
  const std::string u1(1, fill_char);
  const std::string u4(4, fill_char);
  const std::vector<row> rows = {
      {"'it''s' \"a\"\"b\"\n", {6, 3}, {"it's  ", "a\"b"}},
      {"\"a,b /c\" 'say \"hi\"'\n", {6, 8}, {"a,b /c", "say \"hi\""}},
      {"'ab\\\ncd' 'ab\ncd' 'ab\r\ncd'\n", {5, 4, 4}, {"ab\ncd", "abcd", "abcd"}},
      {"'ab'cd x\n", {2, 2, 1}, {"ab", "cd", "x"}},
      {"time,acc1 acc2\tacc3\n", {4, 4, 4, 4}, {"time", "acc1", "acc2", "acc3"}},
      {"a,,b\n,c\n", {1, 1, 1, 1, 1}, {"a", u1, "b", u1, "c"}},
      {"t cm/s2 next\n", {1, 4, 4}, {"t", "cm  ", u4}},
      {"ab'c x\"y\n", {4, 3}, {"ab'c", "x\"y"}},
      {"123 0.00 12abc 0*x -3\n", {3, 4, 5, 3, 2}, {"123", "0.00", "12abc", "0*x", "-3"}},
      {"12345678901234567890123 +1*x\n", {23, 4}, {"12345678901234567890123", "+1*x"}},
      {"3*lab z\n", {3, 3, 3, 1}, {"lab", "lab", "lab", "z"}},
      {"2*'a b',z\n", {3, 3, 1}, {"a b", "a b", "z"}},
      {"2* z\n", {1, 1, 1}, {u1, u1, "z"}},
      {"2*,z\n", {1, 1, 1}, {u1, u1, "z"}},
      {"2*/z\n", {1, 1, 1}, {u1, u1, u1}},
      {"2*3*4\n", {3, 3}, {"3*4", "3*4"}},
      {"2*\nab c\n", {3, 3, 1}, {"\nab", "\nab", "c"}},
      {"abcdefghijkl ab\n", {9, 9}, {"abcdefghi", "ab       "}},
      {std::string("ab\0cd '\0x'\n", 11), {5, 2}, {"ab   ", "  "}},
      {"\xe9t\xe9 \xb5/\n", {3, 2}, {"\xe9t\xe9", "\xb5 "}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    texts_result got = read_texts(r.input, r.widths);
    EXPECT_EQ(got.value, r.want);
    EXPECT_EQ(got.status, std::vector<read_status>(r.widths.size(), read_status::ok));
    EXPECT_EQ(got.end, read_status::ok);
  }
}

TEST(free_read, unclosed_quote_returns_end_of_file_in_either_mode) {
  for (eof_mode mode : {eof_mode::report, eof_mode::stop}) {
    SCOPED_TRACE(mode == eof_mode::stop ? "stop" : "report");
    texts_result got = read_texts("a 'never closed\nrest, of the file\n", {1, 5}, mode);
    EXPECT_EQ(got.value, (std::vector<std::string>{"a", "#####"}));
    EXPECT_EQ(got.status, (std::vector<read_status>{read_status::ok, read_status::end_of_file}));
    EXPECT_EQ(got.end, read_status::ok);
  }
}

TEST(free_read, label_at_the_end_of_the_file) {
  file_slot& u = feed("a b");
  texts_result got = read_texts(u, {1, 1});
  EXPECT_EQ(got.value, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got.status, (std::vector<read_status>{read_status::ok, read_status::ok}));
  EXPECT_EQ(got.end, read_status::ok);
  EXPECT_TRUE(u.at_end());
}

using free_read_death = ::testing::Test;

// Each case is one read of `items` real items that stops the run.
TEST(free_read_death, bad_numeric_fields_stop_the_run) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct row {
    const char* input;
    int items;
    const char* first_line;
  };
  const char* const invalid = "^invalid number: incomprehensible list input";
  const char* const count = "^bad repetition count: incomprehensible list input";
  const char* const exponent = "^exponent field: incomprehensible list input";
  const row rows[] = {
      {"abc\n", 1, invalid},
      {"1 - 2\n", 3, invalid},
      {"1 . 2\n", 3, invalid},
      {"'1.5'\n", 1, invalid},
      {"\"1.5\"\n", 1, invalid},
      {"1.5q3\n", 2, invalid},
      {"1.5(3)\n", 2, invalid},
      {"1\r2\n", 2, invalid},
      {"\r 1\n", 1, invalid},
      {"-e5\n", 1, invalid},
      {"e5,\n", 1, invalid},  // no digit before the letter: no exponent, and no null either
      {"d\n", 1, invalid},
      {"+\n", 1, invalid},
      {"3*", 1, invalid},
      {"3**1\n", 1, invalid},
      {"\xb5\n", 1, invalid},
      {"1.5e \n", 1, exponent},
      {"1.5e+ \n", 1, exponent},
      {"1.5- \n", 1, exponent},
      {"1.5ex\n", 1, exponent},
      {"1.5e", 1, exponent},
      {"1e100000000\n", 1, exponent},
      {"1e-0100000000\n", 1, exponent},
      {"0*1\n", 1, count},
      {"000*1\n", 1, count},
      {"-3*1\n", 1, count},
      {"*5\n", 1, count},
      {"+*5\n", 1, count},
      {"2147483648*1\n", 1, count},
      {"12345678901234567890123456789012345678901*1\n", 1, count},
      {"1.5*2\n", 2, count},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_DEATH(read_reals(r.input, r.items), r.first_line);
  }
}

TEST(free_read_death, bad_repetition_count_in_a_text_field) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(read_texts("2147483648*a\n", {1}),
               "^bad repetition count: incomprehensible list input");
}

TEST(free_read_death, end_of_file_in_stop_mode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole diagnostic once: the read has set the layout text on starting.
  EXPECT_DEATH(read_reals("1\n", 2, eof_mode::stop),
               "^list in: end of file\n"
               "apparent state: unit 11 named t.txt\n"
               "last format: list io\n"
               "lately reading sequential formatted external IO\n");
  EXPECT_DEATH(read_reals("", 1, eof_mode::stop), "^list in: end of file");
  EXPECT_DEATH(read_texts("a, \n\n", {1, 1}, eof_mode::stop), "^list in: end of file");
  EXPECT_DEATH(
      {
        file_slot& u = feed("1");
        read_reals(u, 1, eof_mode::stop);
        free_read rd;
        free_read_begin(rd, u, eof_mode::stop);
      },
      "^read start: end of file");
}

TEST(free_read_death, system_read_error_is_not_taken_for_the_end) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Reading a directory fails with EISDIR.
  EXPECT_DEATH(
      {
        slot(slot_data).attach_input(::open("/", O_RDONLY | O_DIRECTORY), "/", true);
        read_reals(slot(slot_data), 1);
      },
      "^list in: Is a directory");
}

}  // namespace
}  // namespace spectra::io
