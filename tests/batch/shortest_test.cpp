// The output's number texts against std::to_chars, their oracle, byte for byte: chosen values at
// the edges of the layouts and the ranges, every binary exponent, and random bit patterns.
#include "batch/shortest.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace spectra::batch {
namespace {

template <class T>
std::string shortest(T v) {
  char buf[shortest_room];
  return std::string(buf, write_shortest(buf, v));
}

template <class T>
std::string oracle(T v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Returns how many of `values` write otherwise than to_chars, reporting the first few.
template <class T, class Values>
int mismatches(const Values& values) {
  int bad = 0;
  for (const T v : values) {
    const std::string got = shortest(v), want = oracle(v);
    if (got != want && ++bad <= 5) ADD_FAILURE() << got << " instead of " << want;
  }
  return bad;
}

TEST(shortest, chosen_doubles) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 100.0, 1000.0, 123.0, 0.5,
      // The turn from fixed to exponent notation, and its tie (fixed wins).
      1e-3, 1.5e-3, 1e-4, 1.5e-4, 1.234e-4, 1.2345678901234567e-4, 1e-5, 1.5e-5, 0.00012, 123456.0,
      1234567.0, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680000.0, 9007199254740992.0,
      9007199254740993.0, 18014398509481984.0, 4.35, 2.5, 0.05, 0.02,
      // The ends of the range and the powers of two, whose lower neighbour is nearer.
      std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::epsilon(), 0x1p-1022,
      0x1p-1021, 0x1p-1000, 0x1p-100, 0x1p52, 0x1p53, 0x1p54, 0x1p64, 0x1p1023,
      0x1.fffffffffffffp-1, 5e-324, 2.2250738585072009e-308, 1.7976931348623157e308,
      9.5367431640625e-07, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(mismatches<double>(values), 0);
  EXPECT_EQ(shortest(0.1), "0.1");
  EXPECT_EQ(shortest(1.5e-5), "1.5e-05");
  EXPECT_EQ(shortest(1.234e-4), "0.0001234");
  EXPECT_EQ(shortest(1e22), "1e+22");
  EXPECT_EQ(shortest(-2.5), "-2.5");
}

TEST(shortest, every_binary_exponent_of_doubles) {
  std::vector<double> values;
  for (std::uint64_t biased = 0; biased < 2047; ++biased) {
    for (const std::uint64_t fraction :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1} << 51,
          (std::uint64_t{1} << 52) - 1, (std::uint64_t{1} << 52) - 2, std::uint64_t{0x5555555}}) {
      const double v = std::bit_cast<double>(biased << 52 | fraction);
      values.push_back(v);
      values.push_back(-v);
    }
  }
  EXPECT_EQ(mismatches<double>(values), 0);
}

TEST(shortest, powers_of_ten_and_their_neighbours) {
  std::vector<double> values;
  for (int p = -324; p <= 308; ++p) {
    const double v = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
    values.insert(values.end(), {v, std::nextafter(v, 0.0),
                                 std::nextafter(v, std::numeric_limits<double>::infinity())});
  }
  EXPECT_EQ(mismatches<double>(values), 0);
}

TEST(shortest, random_doubles) {
  std::mt19937_64 bits(20240611);
  std::vector<double> values;
  for (int i = 0; i < 400000; ++i) {
    const std::uint64_t b = bits();
    values.push_back(std::bit_cast<double>(b));
    // Magnitudes of spectra: 2^-40 to 2^10.
    const std::uint64_t biased = 1023 - 40 + b % 50;
    values.push_back(std::bit_cast<double>((b & ((std::uint64_t{1} << 52) - 1)) | biased << 52));
  }
  EXPECT_EQ(mismatches<double>(values), 0);
}

TEST(shortest, singles) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               0.1f,
                               0.3f,
                               1e-4f,
                               1.5e-5f,
                               16777216.0f,
                               1e10f,
                               123456790000.0f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  for (std::uint32_t biased = 0; biased < 255; ++biased) {
    for (const std::uint32_t fraction : {0u, 1u, 2u, 1u << 22, (1u << 23) - 1, 0x2aaaaau}) {
      values.push_back(std::bit_cast<float>(biased << 23 | fraction));
      values.push_back(-std::bit_cast<float>(biased << 23 | fraction));
    }
  }
  std::mt19937 bits(7);
  for (int i = 0; i < 400000; ++i)
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits())));
  EXPECT_EQ(mismatches<float>(values), 0);
}

}  // namespace
}  // namespace spectra::batch
