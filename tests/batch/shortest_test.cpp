// The output's number texts, byte for byte: the turn from fixed to exponent notation, single
// precision, and the longest texts, which must fit the room a line makes for each number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "batch/output.h"

namespace spectra::batch {
namespace {

TEST(shortest, number_texts) {
  struct case_ {
    double v;
    bool single;
    const char* text;
  };
  const case_ cases[] = {
      {0.1, false, "0.1"},
      {-2.5, false, "-2.5"},
      {0.0, false, "0"},
      {-0.0, false, "-0"},
      {1.0 / 3, false, "0.3333333333333333"},
      {1.234e-4, false, "0.0001234"},
      {1.5e-5, false, "1.5e-05"},
      {1e22, false, "1e+22"},
      {123456.0, false, "123456"},
      {0.05, true, "0.05"},
      {1.0 / 3, true, "0.33333334"},
      {16777216.0, true, "16777216"},
      {1e10, true, "1e+10"},
      {std::numeric_limits<double>::infinity(), false, "inf"},
      {-std::numeric_limits<double>::infinity(), true, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), false, "nan"},
      // The longest texts of each precision.
      {-2.2250738585072014e-308, false, "-2.2250738585072014e-308"},
      {-1.7976931348623157e308, false, "-1.7976931348623157e+308"},
      {-1.1754944e-38, true, "-1.1754944e-38"},
      {-3.4028235e38, true, "-3.4028235e+38"},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line = "x";
    append_number(line, c.v, c.single);
    EXPECT_EQ(line, std::string("x") + c.text);
    char buf[shortest_room];
    const char* end =
        c.single ? write_shortest(buf, static_cast<float>(c.v)) : write_shortest(buf, c.v);
    EXPECT_EQ(std::string(static_cast<const char*>(buf), end), c.text);
  }
}

}  // namespace
}  // namespace spectra::batch
