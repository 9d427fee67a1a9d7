// Helpers of the engine's tests: bitwise comparison, the paths of this processor, records.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/common/synthetic_record.h"

namespace spectra::engine::test {

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Compares two values as bit patterns, so that -0 and NaN payloads count.
template <class T>
::testing::AssertionResult same_bits(const char* what, T expected, T actual) {
  if (bits(expected) == bits(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << ": expected " << expected << " (0x" << std::hex << bits(expected) << "), got "
         << actual << " (0x" << bits(actual) << ")";
}

// Returns a record of `nn` synthetic samples.
inline std::vector<float> synthetic(int nn, unsigned seed) {
  std::vector<float> v(static_cast<std::size_t>(nn > 0 ? nn : 1));
  test_data::synthetic_record(v.data(), nn, seed);
  return v;
}

// Returns the two tables' first differing cell and value, or success.
inline ::testing::AssertionResult same_tables(const table& expected, const table& actual) {
  if (expected.records != actual.records || expected.dampings != actual.dampings ||
      expected.periods != actual.periods) {
    return ::testing::AssertionFailure() << "shapes differ";
  }
  const std::vector<double> table::*columns[] = {&table::sa, &table::sv, &table::sd, &table::psa,
                                                 &table::psv};
  const char* const names[] = {"sa", "sv", "sd", "psa", "psv"};
  for (int c = 0; c < 5; ++c) {
    const std::vector<double>& e = expected.*columns[c];
    const std::vector<double>& a = actual.*columns[c];
    if (e.size() != a.size()) return ::testing::AssertionFailure() << names[c] << " size";
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (bits(e[i]) != bits(a[i])) {
        return ::testing::AssertionFailure()
               << names[c] << " differs at cell " << i << ": expected " << e[i] << " (0x"
               << std::hex << bits(e[i]) << "), got " << a[i] << " (0x" << bits(a[i]) << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::string path_name(const ::testing::TestParamInfo<isa>& info) {
  return isa_name(info.param);
}

}  // namespace spectra::engine::test
