// Real items of the free-form write and the fixed-width fields of the spectrum table.
#include "io/free_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "io/fixed_field.h"
#include "io/slot.h"

namespace {

using spectra::io::append_number_field;
using spectra::io::append_real_item;

// Appending to an empty string makes the result exactly the text of one item.
std::string real_item(float x) {
  std::string s;
  append_real_item(s, x);
  return s;
}

std::string number_field(float x, int w, int d) {
  std::string s;
  append_number_field(s, x, w, d);
  return s;
}

// Each item opens with two columns, with a minus in the second for negatives. Minus zero prints as
// "  0.", and magnitudes such as 1e-4 and 1e10 switch to exponent form.
TEST(free_write, real_items) {
  struct {
    float x;
    const char* item;
  } cases[] = {
      {0.01F, "  0.00999999978"},
      {0.005F, "  0.00499999989"},
      {0.02F, "  0.0199999996"},
      {0.1F, "  0.100000001"},
      {1.0F, "  1."},
      {0.0F, "  0."},
      {-0.0F, "  0."},
      {-0.01F, " -0.00999999978"},
      {123456789.0F, "  123456792."},
      {0.0001F, "  9.99999975E-05"},
      {1e10F, "  1.E+10"},
      {-2.5F, " -2.5"},
      {std::numeric_limits<float>::infinity(), "  INF"},
      {-std::numeric_limits<float>::infinity(), " -INF"},
      {std::numeric_limits<float>::quiet_NaN(), "  NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(real_item(c.x), c.item);
  }
}

// The expected item comes from "%.9G" of the magnitude. A text without a point gets one before its
// exponent, so "1E+10" becomes "1.E+10".
TEST(free_write, real_items_follow_the_general_conversion) {
  // Wherever "%.9G" already shows a point, the item is that text behind its two leading places.
  std::mt19937 gen(7);
  for (int k = 0; k < 20000; ++k) {
    auto x = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    // Zero and non-finite values are skipped because they take the fixed spellings "0.", "INF" and
    // "NAN" checked above.
    if (!std::isfinite(x) || x == 0) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9G", static_cast<double>(std::fabs(x)));
    std::string_view text = buf;
    std::string expected = x < 0 ? " -" : "  ";
    if (text.find('.') == std::string_view::npos) {
      // With no 'E', find returns npos, so e becomes the text's size and the point goes at the
      // end: "123456792" becomes "123456792.".
      auto e = std::min(text.find('E'), text.size());
      expected += text.substr(0, e);
      expected += '.';
      expected += text.substr(e);
    } else {
      expected += text;
    }
    ASSERT_EQ(real_item(x), expected) << buf;
  }
}

TEST(free_write, line_items) {
  testing::internal::CaptureStdout();
  // Slot 6 keeps its own buffer on the descriptor, written out when it is disconnected.
  spectra::io::slot(6).attach_console(1);
  spectra::io::free_write(6).text("nn and DT=").integer(2000).real(0.01F).end();
  // An end() with no items writes the empty second line of the expected text, a bare newline.
  spectra::io::free_write(6).end();
  spectra::io::free_write(6).integer(-7).text("x ").integer(0).end();
  // Disconnecting must come before GetCapturedStdout, or the three lines would still be in the
  // slot's buffer.
  spectra::io::slot(6).disconnect();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " nn and DT= 2000  0.00999999978\n\n -7x  0\n");
}

// Fields are right-justified to w columns with d decimals, and any that don't fit become w
// asterisks. A negative that rounds to all zeros loses its minus, so -0.004 with d=2 gives "0.00".
TEST(fixed_field, number_fields) {
  struct {
    float x;
    int w, d;
    const char* field;
  } cases[] = {
      {0.05F, 8, 4, "  0.0500"},
      {1.5F, 8, 4, "  1.5000"},
      {15.0F, 8, 4, " 15.0000"},
      {123.456F, 8, 2, "  123.46"},
      {0.004F, 8, 2, "    0.00"},
      {0.0F, 8, 2, "    0.00"},
      {-0.0F, 8, 2, "    0.00"},
      {-0.004F, 8, 2, "    0.00"},
      {-1.25F, 8, 2, "   -1.25"},
      {12345.678F, 8, 2, "12345.68"},
      {99999.99F, 8, 2, "99999.99"},
      {100000.0F, 8, 2, "********"},
      {123456.7F, 8, 2, "********"},
      {-9999.99F, 8, 2, "-9999.99"},
      {-10000.0F, 8, 2, "********"},
      {std::numeric_limits<float>::quiet_NaN(), 8, 2, "     nan"},
      {std::numeric_limits<float>::infinity(), 8, 2, "     inf"},
      {-std::numeric_limits<float>::infinity(), 8, 2, "    -inf"},
      // A field one column short of "0." and its fraction drops the zero before the point.
      {-0.25F, 4, 2, "-.25"},
      {0.25F, 3, 2, ".25"},
      {0.05F, 5, 4, ".0500"},
      {-0.05F, 6, 4, "-.0500"},
      {-0.004F, 3, 2, ".00"},
      {0.25F, 4, 2, "0.25"},
      {-1.25F, 4, 2, "****"},
      {-0.25F, 3, 2, "***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(number_field(c.x, c.w, c.d), c.field);
  }
}

TEST(fixed_field, number_fields_follow_the_fixed_conversion) {
  // Random magnitudes on both sides of what fits, and every eighth below 12500 (ties included).
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> exponent(-12.0F, 11.0F);
  auto check = [](float x) {
    for (int d : {2, 4}) {
      char buf[64];
      double v = std::fabs(static_cast<double>(x));
      std::snprintf(buf, sizeof buf, "%#.*f", d, v);
      std::string text = buf;
      // A minus is expected only if the rounded text has a nonzero digit. For example, -0.004 with
      // d=2 rounds to "0.00" and gets no sign.
      bool minus = x < 0 && text.find_first_not_of("0.") != std::string::npos;
      std::string expected = minus ? "-" : "";
      expected += text;
      for (int w : {8, 12}) {
        std::string field = expected;
        // An overflowing field becomes all asterisks, so 100000.0 with d=2 is "100000.00", nine
        // characters against w=8, giving "********".
        if (field.size() > static_cast<std::size_t>(w)) field = std::string(w, '*');
        field = std::string(static_cast<std::size_t>(w) - field.size(), ' ') + field;
        ASSERT_EQ(number_field(x, w, d), field) << buf;
      }
    }
  };
  for (int k = 0; k < 20000; ++k) {
    float x = std::pow(10.0F, exponent(gen));
    check(gen() % 2 ? x : -x);
  }
  // Values of k/8 include exact ties such as 0.125 and 0.375, whose third decimal decides how d=2
  // rounds.
  for (int k = 0; k < 100000; ++k) check(static_cast<float>(k) / 8.0F);
}

// Each text is right-justified in ten columns: "period(s)" gets one leading blank and ",Acc" gets
// six.
TEST(fixed_field, text_fields) {
  std::string s;
  spectra::io::append_text_field(s, "period(s)", 10);
  spectra::io::append_text_field(s, ",Acc", 10);
  EXPECT_EQ(s, " period(s)      ,Acc");
}

}  // namespace
