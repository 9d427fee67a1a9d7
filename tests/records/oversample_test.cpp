// Band-limited interpolation of records: the original samples kept, band-limited signals
// reproduced between them, the same bits however often it runs.
#include "records/oversample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace spectra::records {
namespace {

// A sum of sines below the Nyquist frequency, periodic over `period` samples.
double band_limited(double t, double period) {
  const double w = 2 * std::numbers::pi / period;
  return std::sin(3 * w * t + 0.3) + 0.5 * std::cos(17 * w * t) - 0.25 * std::sin(40 * w * t + 1);
}

TEST(oversample, keeps_samples_and_fills_between_them) {
  for (const int factor : {2, 4, 8, 16}) {
    for (const std::size_t n : {std::size_t{128}, std::size_t{100}, std::size_t{2}}) {
      SCOPED_TRACE("factor " + std::to_string(factor) + ", " + std::to_string(n) + " samples");
      std::size_t m = 2;
      while (m < n) m *= 2;
      std::vector<double> acc(n);
      // Periodic over the padded length only when n is a power of two; the original samples
      // are kept in any case.
      for (std::size_t i = 0; i < n; ++i) acc[i] = band_limited(static_cast<double>(i), 128);
      const std::vector<double> out = oversample(acc, factor);
      ASSERT_EQ(out.size(), (n - 1) * static_cast<std::size_t>(factor) + 1);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i * static_cast<std::size_t>(factor)], acc[i], 1e-13) << i;
      }
      if (n == 128) {
        for (std::size_t j = 0; j < out.size(); ++j) {
          EXPECT_NEAR(out[j], band_limited(static_cast<double>(j) / factor, 128), 1e-13) << j;
        }
      }
      // The same bits again (the twiddle table kept from a larger size by now).
      const std::vector<double> again = oversample(acc, factor);
      EXPECT_EQ(again, out);
    }
  }
}

TEST(oversample, a_spike_rings_as_the_periodic_sinc) {
  // One unit sample in 16: between samples the Dirichlet kernel of the 16-point transform, with
  // the Nyquist term split, i.e. sin(pi x) cos(pi x / 16) / (16 sin(pi x / 16)).
  std::vector<double> acc(16, 0.0);
  acc[0] = 1;
  const std::vector<double> out = oversample(acc, 4);
  for (std::size_t j = 1; j < out.size(); ++j) {
    if (j % 4 == 0) {
      EXPECT_NEAR(out[j], 0, 1e-15);
      continue;
    }
    const double x = static_cast<double>(j) / 4;
    const double want = std::sin(std::numbers::pi * x) * std::cos(std::numbers::pi * x / 16) /
                        (16 * std::sin(std::numbers::pi * x / 16));
    EXPECT_NEAR(out[j], want, 1e-15) << j;
  }
  EXPECT_NEAR(out[0], 1, 1e-15);
}

TEST(oversample, too_long_a_result_is_refused) {
  std::vector<double> acc(max_oversampled / 8 + 1, 0.0);
  EXPECT_TRUE(oversample(acc, 8).empty());
  EXPECT_TRUE(oversample({}, 8).empty());
}

}  // namespace
}  // namespace spectra::records
