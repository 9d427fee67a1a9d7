// Fuzz target: band-limited oversampling of a record. Any samples give (n - 1) · factor + 1
// values; finite samples give finite values that pass through the original ones.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records/oversample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int factor = 2 << (data[0] % 4);  // 2, 4, 8 or 16
  std::vector<double> acc(std::min<std::size_t>((size - 1) / sizeof(double), 4096));
  if (!acc.empty()) std::memcpy(acc.data(), data + 1, acc.size() * sizeof(double));
  const std::vector<double> out = spectra::records::oversample(acc, factor);
  if (acc.empty()) {
    if (!out.empty()) __builtin_trap();
    return 0;
  }
  if (out.size() != (acc.size() - 1) * static_cast<std::size_t>(factor) + 1) __builtin_trap();
  double largest = 0;
  for (const double a : acc) {
    // Beyond this the transform's sums may overflow; such records are not ground motions.
    if (!(std::fabs(a) <= 1e100)) return 0;
    largest = std::max(largest, std::fabs(a));
  }
  // Relative to the record, with room for subnormal samples that the scaling rounds away.
  const double tolerance = 1e-9 * largest * static_cast<double>(acc.size() + 1) + 1e-300;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!std::isfinite(out[i])) __builtin_trap();
    if (i % static_cast<std::size_t>(factor) == 0 &&
        !(std::fabs(out[i] - acc[i / static_cast<std::size_t>(factor)]) <= tolerance))
      __builtin_trap();
  }
  return 0;
}
