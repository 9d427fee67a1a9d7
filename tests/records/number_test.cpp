// Numbers of the record files: every spelling read as the C library reads it, bit for bit, whole
// fields and the numbers that start a line's values.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "records/text.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using detail::number_status;
using testing::bits;
using testing::c_value;

TEST(parse_number, spellings_read_as_strtod) {
  // 9007199254740992 is 2^53, above which not every integer is a double, so its neighbours must
  // round as strtod rounds. 1e22 is exact and 1e23 is not. The list also holds the smallest
  // subnormal, the smallest normal and the largest double. 1e-400 underflows yet is accepted.
  const char* texts[] = {"0",
                         "-0",
                         "0.0",
                         "-0.0",
                         "000",
                         "+5",
                         "5",
                         "-5",
                         "1.",
                         ".5",
                         "-.5",
                         "+.5",
                         "1.5e3",
                         "1.5E+03",
                         "1.5e-03",
                         "2.5000000E-02",
                         "-1.2345670E-02",
                         "9007199254740992",
                         "9007199254740993",
                         "9007199254740994",
                         "18014398509481985",
                         "1234567890123456789",
                         "12345678901234567890",
                         "0.1",
                         "0.3",
                         "0.30000000000000004",
                         "1e22",
                         "1e23",
                         "1e-22",
                         "1e-23",
                         "123456789e-22",
                         "4.9406564584124654E-324",
                         "2.2250738585072014e-308",
                         "1.7976931348623157e308",
                         "1e-400",
                         "-1e-400",
                         "0.000000000000000000000000001234",
                         "1234567.1234567",
                         "3.14159265358979323846",
                         "1e0000000000000000000000000000003",
                         "100000000000000000000000",
                         "0.00000000000000000000001"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const std::string text = t;
    double x = 42.0;
    ASSERT_EQ(detail::parse_number(text, x), number_status::ok);
    // Compared by bits, so -0 and 0 differ and the sign must match the C library's.
    EXPECT_EQ(bits(x), bits(c_value(text)));
  }
}

TEST(parse_number, refusals) {
  const struct {
    const char* text;
    number_status status;
  } cases[] = {
      {"", number_status::not_a_number},      {".", number_status::not_a_number},
      {"-", number_status::not_a_number},     {"+", number_status::not_a_number},
      {"1e", number_status::not_a_number},    {"1e+", number_status::not_a_number},
      {"1.5x", number_status::not_a_number},  {"--1", number_status::not_a_number},
      {"-+1", number_status::not_a_number},   {"inf", number_status::not_a_number},
      {"nan", number_status::not_a_number},   {"0x10", number_status::not_a_number},
      {"1,5", number_status::not_a_number},   {"1.5D3", number_status::not_a_number},
      {"1e400", number_status::out_of_range}, {"-1e400", number_status::out_of_range},
      {"e5", number_status::not_a_number},    {"1..5", number_status::not_a_number},
  };
  // Infinity, nan, hex, a decimal comma and a Fortran D exponent are all refused as not numbers.
  // Only overflow gives out_of_range; 1e-400 was accepted above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double x = 42.0;
    EXPECT_EQ(detail::parse_number(c.text, x), c.status);
    // A refused text leaves x as it was.
    EXPECT_EQ(x, 42.0);
  }
}

TEST(read_decimal, reads_the_number_that_starts_the_text) {
  const struct {
    const char* text;
    int length;  // read; -1: refused, left to parse_number
  } cases[] = {
      {"2.5000000E-02 1", 13},
      {"-1.2345670E-02", 14},
      {"+5\t", 2},
      {".5", 2},
      {"5.", 2},
      {"-.5e1x", 5},
      {"1e", 1},
      {"1e+", 1},
      {"1.5D3", 3},
      {"1234567890123456789012345", 25},
      {"1e-400", -1},
      {"1e400", -1},
      {"+-5", -1},
      {"-+5", -1},
      {"inf", -1},
      {"-nan", -1},
      {"", -1},
      {".", -1},
      {" 1", -1},
  };
  // Only the longest leading number is read. An exponent mark with no digits after it is left
  // unread ('1e' reads 1 character), and so is 'D'. A leading blank, a second sign, inf, nan and
  // an out-of-range value in either direction give nullptr.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    double x = 42.0;
    const char* end = detail::read_decimal(text.data(), text.data() + text.size(), x);
    if (c.length < 0) {
      EXPECT_EQ(end, nullptr);
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - text.data(), c.length);
    // x must equal the C library's reading of just the consumed prefix.
    EXPECT_EQ(bits(x), bits(c_value(text.substr(0, static_cast<std::size_t>(c.length)))));
  }
}

// Where the digits and the power of ten are exact in a double the number is read without
// from_chars; at and across each edge of that range it must still read as from_chars reads it.
TEST(read_decimal, exact_digits_read_as_from_chars) {
  const char* texts[] = {
      "9007199254740992",
      "9007199254740993",
      "-9007199254740992e-22",
      "9007199254740992e22",
      "1e22",
      "1e23",
      "1e-22",
      "1e-23",
      "123.45e-20",
      "123.45e21",
      "1234567890123456789",
      "12345678901234567890",
      "0.000000000000000001",
      "0.0000000000000000001",
      "-0.0000000E+00",
      "0e-999999999999",
      "0e999999999999",
      "4.9406564584124654E-324",
      "1.7976931348623157E308",
      "2.2250738585072014E-308",
      "0.1",
      "-0.3",
      "1.2657905E-05",
      "99999999999999999999e-5",
  };
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    double x = 42.0, expected = 42.0;
    const char* end = detail::read_decimal(text.data(), text.data() + text.size(), x);
    // from_chars takes no leading '+', so it reads from after the plus.
    const char* digits = text.data() + (text[0] == '+' ? 1 : 0);
    const auto r =
        std::from_chars(digits, text.data() + text.size(), expected, std::chars_format::general);
    // Acceptance and end must agree with from_chars, and a failure there must be a nullptr here.
    ASSERT_EQ(end, r.ec == std::errc() ? r.ptr : nullptr);
    if (end != nullptr) {
      EXPECT_EQ(bits(x), bits(expected));
    }
  }
  // Every spelling of a sign, digits around a point, an exponent with or without digits, and what
  // may follow, drawn at random.
  std::mt19937_64 gen(7);
  // The seed is fixed, so a failing text repeats on every run.
  const auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d += static_cast<char>('0' + gen() % 10);
    return d;
  };
  const char* signs[] = {"", "-", "+"};
  const char* marks[] = {"", "e", "E", "e-", "E+", "D"};
  const char* tails[] = {"", " ", "x", ".", "\t"};
  for (int i = 0; i < 200000; ++i) {
    // Up to 21 digits either side of the point and up to 3 exponent digits. A sign with no digits
    // and no point can be drawn too.
    std::string text = signs[gen() % 3] + digits(gen() % 22);
    if (gen() % 2 != 0) text += "." + digits(gen() % 22);
    text += marks[gen() % 6] + digits(gen() % 4) + tails[gen() % 5];
    double x = 42.0, expected = 42.0;
    const char* end = detail::read_decimal(text.data(), text.data() + text.size(), x);
    const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto r =
        std::from_chars(start, text.data() + text.size(), expected, std::chars_format::general);
    // One sign at most, then a digit or a point: no inf, nan or second sign.
    const std::size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const bool taken = r.ec == std::errc() && first < text.size() &&
                       (text[first] == '.' || (text[first] >= '0' && text[first] <= '9'));
    ASSERT_EQ(end, taken ? r.ptr : nullptr) << text;
    if (end != nullptr) {
      ASSERT_EQ(bits(x), bits(expected)) << text;
    }
  }
}

// Values printed as the record files print them, with every count of digits.
TEST(parse_number, printed_values_read_as_strtod) {
  // Magnitudes run from 10^-30 to 10^30 with either sign, printed with 0 to 19 digits in each of
  // the four styles.
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> exponent(-30.0, 30.0), sign(-1.0, 1.0);
  const char* formats[] = {"%.*E", "%.*e", "%.*f", "%.*g"};
  char buf[512];
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const double v = (sign(gen) < 0 ? -1 : 1) * std::pow(10.0, exponent(gen));
    for (const char* f : formats) {
      const int digits = static_cast<int>(gen() % 20);
      // The widest output, %.19f of a value near 1e30, takes about 52 characters, well within buf.
      std::snprintf(buf, sizeof buf, f, digits, v);
      double x = 0.0;
      ASSERT_EQ(detail::parse_number(buf, x), number_status::ok) << buf;
      ASSERT_EQ(bits(x), bits(c_value(buf))) << buf;
      ++checked;
    }
  }
  // 20000 values times four formats.
  EXPECT_EQ(checked, 80000);
}

}  // namespace
}  // namespace spectra::records
