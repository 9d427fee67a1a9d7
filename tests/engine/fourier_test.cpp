// Fourier amplitude spectra: a pure tone's peak, the transform against a plain DFT, Konno–Ohmachi
// smoothing against the window summed bin by bin, EAS, refusals, and 1 against N threads.
#include "engine/fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "compare.h"
#include "engine/kernel.h"

namespace spectra::engine::test {
namespace {

// π to double precision, for the tone's phase.
constexpr double pi = 3.141592653589793;

// Wraps double samples as a record with no single samples. The record keeps a's data pointer, so a
// must outlive it.
record of(const std::vector<double>& a, double dt) {
  return {nullptr, static_cast<int>(a.size()), dt, a.data()};
}

// n standard-normal samples from a Mersenne Twister seeded with `seed`, so the same seed gives the
// same noise within one build.
std::vector<double> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(n));
  for (double& v : a) v = d(gen);
  return a;
}

// Runs compute_fas unsmoothed when b is absent, or with b as the Konno–Ohmachi bandwidth. Pairs,
// when given, add EAS values.
fas_result fas_of(std::span<const record> records, std::span<const double> frequencies,
                  std::optional<double> b, int threads = 1,
                  std::span<const component_pair> pairs = {}) {
  fas_request req;
  req.records = records;
  req.pairs = pairs;
  req.frequencies = frequencies;
  req.ko_bandwidth = b;
  req.threads = threads;
  return compute_fas(req);
}

TEST(fourier, pure_tone_peak) {
  // A sin(2 pi f0 t) over N = 2^12 samples with f0 on bin m: |dt DFT| = dt A N / 2 there.
  const int n = 4096, m = 300;
  const double dt = 0.01, amplitude = 0.7;
  // f0 lies exactly on bin m: 300 / (4096 · 0.01) ≈ 7.32 Hz.
  const double f0 = m / (n * dt);
  std::vector<double> a(n);
  // Written as m·i/n so that the tone completes exactly 300 cycles in the 4096 samples and leaks
  // into no other bin.
  for (int i = 0; i < n; ++i)
    a[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * pi * m * i / n);
  const record rec = of(a, dt);
  // f0/2 and 1.5·f0 are bins 150 and 450: on bins, but away from the tone.
  const double frequencies[] = {f0, f0 / 2, f0 * 1.5};
  const fas_result r = fas_of({&rec, 1}, frequencies, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error;
  // Traced: 0.01 · 0.7 · 4096 / 2 = 14.336.
  EXPECT_NEAR(dt * amplitude * n / 2, r.values.fas[0], 1e-12 * dt * amplitude * n);
  // Elsewhere the tone leaves nothing.
  EXPECT_LT(r.values.fas[1], 1e-12);
  EXPECT_LT(r.values.fas[2], 1e-12);
  // Between bins the value is interpolated linearly: halfway to the next bin, half the peak.
  const double half[] = {(m + 0.5) / (n * dt)};
  const fas_result h = fas_of({&rec, 1}, half, std::nullopt);
  EXPECT_NEAR(dt * amplitude * n / 4, h.values.fas[0], 1e-12 * dt * amplitude * n);
  // Smoothed, the peak spreads over the window: lower, but the largest near f0.
  const double around[] = {f0 * 0.8, f0, f0 * 1.25};
  // Bandwidth 40 spreads the tone over neighbouring bins, so only the shape is checked, at 0.8, 1
  // and 1.25 times f0.
  const fas_result s = fas_of({&rec, 1}, around, 40.0);
  ASSERT_TRUE(s.ok());
  EXPECT_LT(s.values.fas[1], dt * amplitude * n / 2);
  EXPECT_GT(s.values.fas[1], s.values.fas[0]);
  EXPECT_GT(s.values.fas[1], s.values.fas[2]);
}

TEST(fourier, transform_against_plain_dft) {
  // 1000 samples padded to 1024; the DFT summed in long double.
  const std::vector<double> a = noise(1000, 3);
  const double dt = 0.02;
  const int n = 1024;
  // Amplitudes for bins 0 to n/2, each dt times the DFT magnitude of the zero-padded samples.
  const std::vector<double> amplitudes = fourier_amplitudes(a, dt, n);
  ASSERT_EQ(static_cast<std::size_t>(n / 2 + 1), amplitudes.size());
  double largest = 0;
  for (const double v : amplitudes) largest = std::max(largest, v);
  // Every seventh bin, 0 through 511, keeps the long-double sums affordable.
  for (int k = 0; k <= n / 2; k += 7) {
    long double re = 0, im = 0;
    // Only the 1000 real samples are summed, because the 24 padding zeros add nothing.
    for (int i = 0; i < 1000; ++i) {
      const long double angle = -2.0L * 3.14159265358979323846264338327950288L * k * i / n;
      re += a[static_cast<std::size_t>(i)] * std::cos(angle);
      im += a[static_cast<std::size_t>(i)] * std::sin(angle);
    }
    const double expected = dt * static_cast<double>(std::sqrt(re * re + im * im));
    // The tolerance scales with the largest amplitude, so small bins are held to an absolute bound
    // rather than a relative one.
    EXPECT_NEAR(expected, amplitudes[static_cast<std::size_t>(k)], 1e-12 * largest) << k;
  }
}

// The smoothing summed bin by bin with the C library's sine and logarithm.
double plain_ko(const std::vector<double>& amplitudes, double df, double fc, double b) {
  // A weighted mean of the amplitudes, with the window as the weights.
  double num = 0, den = 0;
  // Bin 0 is skipped: its frequency is 0 and its logarithm is undefined.
  for (std::size_t k = 1; k < amplitudes.size(); ++k) {
    // The window's argument at bin k, whose frequency is k·df.
    const double x = b * std::log10(k * df / fc);
    // (sin x / x)^4, taken as 1 where the bin is exactly the centre and x is 0.
    const double w = x == 0 ? 1.0 : std::pow(std::sin(x) / x, 4);
    num += w * amplitudes[k];
    den += w;
  }
  // Dividing by the summed weights normalises them, so a constant spectrum returns itself.
  return num / den;
}

TEST(fourier, ko_smoothing_against_the_window_bin_by_bin) {
  const std::vector<double> a = noise(30000, 5);
  const double dt = 0.005;
  // 30000 samples padded to 32768 points give df = 1 / 163.84 s ≈ 0.0061 Hz and a Nyquist
  // frequency of 100 Hz.
  const int n = 32768;
  const std::vector<double> amplitudes = fourier_amplitudes(a, dt, n);
  const double df = 1.0 / (n * dt);
  // Centres on bins, between bins, below the first bin, at the Nyquist frequency.
  const double centres[] = {0.1, 1.0, 3 * df, 3.5 * df, 0.3 * df, 7.77, 50.0, 99.9, 100.0};
  // Three bandwidths, of which 188.5 gives the narrowest window.
  for (const double b : {40.0, 20.0, 188.5}) {
    const std::vector<double> smooth = ko_smooth(amplitudes, df, centres, b);
    for (std::size_t i = 0; i < std::size(centres); ++i) {
      SCOPED_TRACE("b " + std::to_string(b) + " f " + std::to_string(centres[i]));
      const double expected = plain_ko(amplitudes, df, centres[i], b);
      // Agreement within 1e-10 relative to the bin-by-bin sum.
      EXPECT_NEAR(expected, smooth[i], 1e-10 * expected);
    }
  }
  // Normalised weights: a flat spectrum stays flat.
  const std::vector<double> flat(n / 2 + 1, 2.5);
  // Every centre, on a bin or not, must return 2.5 to within 1e-14.
  for (const double v : ko_smooth(flat, df, centres, 40.0)) EXPECT_NEAR(2.5, v, 1e-14);
}

TEST(fourier, ko_smoothing_the_same_on_every_instruction_set) {
  const std::vector<double> a = noise(20000, 8);
  const double dt = 0.01;
  const std::vector<double> amplitudes = fourier_amplitudes(a, dt, 32768);
  const double df = 1.0 / (32768 * dt);
  std::vector<double> centres;
  // 60 centres spaced evenly in logarithm from 0.05 Hz (i = 0) to 50 Hz (i = 59).
  for (int i = 0; i < 60; ++i) centres.push_back(0.05 * std::pow(1000.0, i / 59.0));
  centres.push_back(3 * df);  // on a bin
  for (const double b : {40.0, 7.5}) {
    // The SSE2 result is the baseline that each wider path must match bit for bit.
    const std::vector<double> base = ko_smooth(amplitudes, df, centres, b, isa::sse2);
    for (const isa path : {isa::avx2, isa::avx512}) {
      // A path this processor cannot run is skipped with a printed note, and the test still
      // passes.
      if (!isa_available(path)) {
        std::printf("skipped: this processor lacks %s\n", isa_name(path));
        continue;
      }
      const std::vector<double> other = ko_smooth(amplitudes, df, centres, b, path);
      for (std::size_t i = 0; i < centres.size(); ++i) {
        ASSERT_TRUE(same_bits("ko", base[i], other[i])) << isa_name(path) << " " << i;
      }
    }
  }
}

TEST(fourier, smoothed_record_is_the_smoothing_of_its_amplitudes) {
  const std::vector<double> a = noise(5000, 9);
  const double dt = 0.01;
  const record rec = of(a, dt);
  const double frequencies[] = {0.2, 1.0, 5.0, 20.0, 49.0};
  const fas_result r = fas_of({&rec, 1}, frequencies, 40.0);
  ASSERT_TRUE(r.ok()) << r.error;
  // The reference transforms the 5000 samples at 8192 points, so compute_fas must use that size
  // and bin width to agree within 1e-13.
  const std::vector<double> expected =
      ko_smooth(fourier_amplitudes(a, dt, 8192), 1.0 / (8192 * dt), frequencies, 40.0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(expected[i], r.values.fas[i], 1e-13 * expected[i]);
  }
}

TEST(fourier, many_records_of_one_size_smoothed_as_one_alone) {
  // Enough records of one transform size and interval for the windows to be tabled once for all:
  // the same bits as each record smoothed alone, before the table exists (window by window) and
  // after it (the table kept), at centres on bins, between them, near the first and at the
  // Nyquist frequency.
  const double dt = 0.01;
  const double df = 1 / (4096 * dt);  // the records' transforms have 4096 points
  std::vector<std::vector<double>> samples;
  std::vector<record> records;
  for (int r = 0; r < 9; ++r)
    samples.push_back(noise(3000 + 100 * r, 70u + static_cast<unsigned>(r)));
  for (const auto& v : samples) records.push_back(of(v, dt));
  // A first bin, a midpoint, bin 30, the 50 Hz Nyquist frequency and an arbitrary value, then 40
  // log-spaced centres from 0.1 to 40 Hz: 45 in all.
  std::vector<double> frequencies = {df, 2.5 * df, 30 * df, 50.0, 0.77};
  for (int i = 0; i < 40; ++i) frequencies.push_back(0.1 * std::pow(400.0, i / 39.0));
  // 46 to 49 frequencies: 2, 3, 0 and 1 rows of windows after the last whole group of four.
  for (const double b : {40.0, 5.0, 40.0, 5.0}) {
    // Each pass adds one frequency. 45.3 Hz makes 46, then 46.3, 47.3 and 48.3 make 47 to 49, all
    // still below 50 Hz. Each bandwidth meets two of those counts.
    frequencies.push_back(0.3 + static_cast<double>(frequencies.size()));
    std::vector<fas_result> before;
    // Each record is smoothed alone before the nine are computed together.
    for (const record& rec : records) before.push_back(fas_of({&rec, 1}, frequencies, b));
    // All nine records, on three threads.
    const fas_result r = fas_of(records, frequencies, b, 3);
    ASSERT_TRUE(r.ok()) << r.error;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Each record alone again after the joint call, to be compared with the joint results.
      const fas_result after = fas_of({&records[i], 1}, frequencies, b);
      ASSERT_TRUE(before[i].ok() && after.ok());
      for (std::size_t f = 0; f < frequencies.size(); ++f) {
        SCOPED_TRACE("b " + std::to_string(b) + " record " + std::to_string(i) + " frequency " +
                     std::to_string(frequencies[f]));
        // Results are record-major: record i's values start at i · frequencies.size().
        const double together = r.values.fas[i * frequencies.size() + f];
        ASSERT_TRUE(same_bits("before the table", before[i].values.fas[f], together));
        ASSERT_TRUE(same_bits("the table kept", after.values.fas[f], together));
      }
    }
  }
}

TEST(fourier, ko_dots_of_several_rows_are_each_rows_smoothing_on_every_instruction_set) {
  // Rows of windows summed together over four spectra: each row's sums the same bits as ko_sum's
  // numerator and denominator alone, for 1 to 4 rows whose blocks summed bin by bin fall apart,
  // overlap, or lie at the ends, over counts of bins that do not fill the last block.
  const double b = 40.0;
  // The bin arrays run 8 entries past the widest count and are left as zeros there.
  const int widest = 1032;
  std::vector<double> hi(widest + 8, 0.0), lo(widest + 8, 0.0), s(widest + 8, 0.0),
      c(widest + 8, 0.0);
  for (int k = 1; k < widest + 8; ++k) {
    // Per-bin angle tables: hi = b·log10(k), a tiny lo part, and hi's sine and cosine. Bin 0 stays
    // zero.
    hi[k] = b * std::log10(k);
    lo[k] = 1e-17 * std::sin(k);
    s[k] = std::sin(hi[k]);
    c[k] = std::cos(hi[k]);
  }
  const detail::ko_angles_view view{hi.data(), lo.data(), s.data(), c.data()};
  // Builds a centre at bin position u with its angle and that angle's sine and cosine. Its near
  // range is widened by the factor 10^(1.01·ko_near / b) on each side and clamped to 0 and to
  // `bins`.
  const auto centre = [&](double u, int bins) {
    detail::ko_centre z;
    z.hi = b * std::log10(u);
    z.lo = 0.0;
    z.s = std::sin(z.hi);
    z.c = std::cos(z.hi);
    const double spread = std::pow(10.0, 1.01 * detail::ko_near / b);
    z.near_from = static_cast<int>(std::max(0.0, std::floor(u / spread) - 1.0));
    z.near_to = static_cast<int>(std::min<double>(bins, std::ceil(u * spread) + 2.0));
    return z;
  };
  const std::vector<std::vector<double>> centre_sets = {
      {100.0, 100.2, 101.0, 103.0},  // near blocks shared
      {1.5, 40.3, 300.0, 0.3},       // apart, one below the first bin
      {500.0, 7.0, 20.0, 9000.0},    // out of order, one past the last bin
      {60.0, 2.0, 61.0, 1.0}};
  std::vector<std::vector<double>> spectra;
  // ko_dot_width spectra of absolute noise, seeded from 90 upward, read together by ko_dots.
  for (int i = 0; i < detail::ko_dot_width; ++i) {
    std::vector<double> v = noise(widest, 90u + static_cast<unsigned>(i));
    for (double& x : v) x = std::fabs(x);
    spectra.push_back(v);
  }
  // All-ones spectra turn the weighted sums into the denominators.
  const std::vector<double> ones(widest, 1.0);
  const double* a[detail::ko_dot_width];
  for (int i = 0; i < detail::ko_dot_width; ++i) a[i] = spectra[static_cast<std::size_t>(i)].data();
  const double* all_ones[detail::ko_dot_width] = {ones.data(), ones.data(), ones.data(),
                                                  ones.data()};
  // Bin counts from the full 1032 down to 9, which lies below most centres.
  for (const int bins : {1025, 1031, 1032, 997, 9}) {
    for (const std::vector<double>& set : centre_sets) {
      std::vector<detail::ko_centre> z;
      for (const double u : set) z.push_back(centre(u, bins));
      // The reference: each row alone through ko_sum on the baseline.
      std::vector<double> expected;
      // Expected values are row-major: centre i and spectrum j sit at i · ko_dot_width + j.
      for (std::size_t i = 0; i < z.size(); ++i) {
        for (int j = 0; j < detail::ko_dot_width; ++j)
          expected.push_back(detail::kernels_of(isa::sse2).ko_sum(view, z[i], a[j], bins));
      }
      for (const isa path : every_isa()) {
        if (!isa_available(path)) {
          std::printf("skipped: this processor lacks %s\n", isa_name(path));
          continue;
        }
        const detail::kernel_set& kernels = detail::kernels_of(path);
        // One zero-initialised weight row per centre, filled by that path's ko_weights.
        std::vector<std::vector<double>> w(z.size(), std::vector<double>(widest + 8, 0.0));
        for (std::size_t i = 0; i < z.size(); ++i)
          kernels.ko_weights(view, z[i], bins, w[i].data());
        // Every run of 1 to ko_dot_rows consecutive centres, starting at each possible first
        // centre.
        for (int rows = 1; rows <= detail::ko_dot_rows; ++rows) {
          for (int first = 0; first + rows <= static_cast<int>(z.size()); ++first) {
            SCOPED_TRACE(std::string(isa_name(path)) + " bins " + std::to_string(bins) +
                         " centre " + std::to_string(set[static_cast<std::size_t>(first)]) +
                         " rows " + std::to_string(rows));
            const double* row[detail::ko_dot_rows];
            const detail::ko_centre* at[detail::ko_dot_rows];
            for (int i = 0; i < rows; ++i) {
              row[i] = w[static_cast<std::size_t>(first + i)].data();
              at[i] = &z[static_cast<std::size_t>(first + i)];
            }
            double num[detail::ko_dot_rows * detail::ko_dot_width];
            double den[detail::ko_dot_rows * detail::ko_dot_width];
            // The same rows dotted with the spectra give the numerators, and dotted with all ones
            // give the denominators.
            kernels.ko_dots(row, at, rows, a, bins, num);
            kernels.ko_dots(row, at, rows, all_ones, bins, den);
            for (int i = 0; i < rows; ++i) {
              for (int j = 0; j < detail::ko_dot_width; ++j) {
                const int r = i * detail::ko_dot_width;
                // Every spectrum's denominator is the same sum of ones, so the row's first entry,
                // den[r], serves each j. The quotient must equal ko_sum's bits.
                ASSERT_TRUE(same_bits(
                    "ko",
                    expected[static_cast<std::size_t>((first + i) * detail::ko_dot_width + j)],
                    num[r + j] / den[r]))
                    << "row " << i << " spectrum " << j;
              }
            }
          }
        }
      }
    }
  }
}

TEST(fourier, unsmoothed_values_interpolate_every_bins_amplitudes) {
  // Records and pairs amplitude-checked bit for bit against the whole spectrum interpolated here:
  // frequencies on bins, between them, below the first, at the Nyquist frequency, repeated.
  const double dt = 0.01;
  const int n = 4096;
  // df = 1 / 40.96 s ≈ 0.0244 Hz; 3000 and 2600 samples both transform at 4096 points.
  const double df = 1 / (n * dt);
  const std::vector<double> x = noise(3000, 31), y = noise(2600, 32);
  // 7.25·df appears twice, so a repeated frequency must give the same value.
  const double frequencies[] = {0.3 * df, df, 7.25 * df, 300 * df, 12.345, 49.999, 50.0, 7.25 * df};
  const record both[] = {of(x, dt), of(y, dt)};
  const component_pair pair{both[0], both[1]};
  // Two records and a pair made of them, on two threads.
  const fas_result r = fas_of(both, frequencies, std::nullopt, 2, {&pair, 1});
  ASSERT_TRUE(r.ok()) << r.error;
  const std::vector<double> ax = fourier_amplitudes(x, dt, n), ay = fourier_amplitudes(y, dt, n);
  std::vector<double> eas(ax.size());
  // EAS per bin: the root of the mean of the two squared amplitudes.
  for (std::size_t k = 0; k < ax.size(); ++k)
    eas[k] = std::sqrt(0.5 * (ax[k] * ax[k] + ay[k] * ay[k]));
  // Linear interpolation at position u = f / df. At 7.25·df it reads a[7] + 0.25·(a[8] − a[7]). An
  // exact bin reads its own value, and u at or past n/2 reads the last bin.
  const auto at = [&](const std::vector<double>& a, double f) {
    const double u = f * (n * dt);
    if (u >= n / 2) return a.back();
    const double k = std::floor(u);
    const double lo = a[static_cast<std::size_t>(k)];
    return u == k ? lo : lo + (u - k) * (a[static_cast<std::size_t>(k) + 1] - lo);
  };
  const std::size_t nf = std::size(frequencies);
  for (std::size_t f = 0; f < nf; ++f) {
    SCOPED_TRACE(frequencies[f]);
    EXPECT_TRUE(same_bits("x", at(ax, frequencies[f]), r.values.fas[f]));
    // Record y's values follow all of x's, starting at nf.
    EXPECT_TRUE(same_bits("y", at(ay, frequencies[f]), r.values.fas[nf + f]));
    // EAS is interpolated from the per-bin EAS, not formed from the interpolated x and y.
    EXPECT_TRUE(same_bits("eas", at(eas, frequencies[f]), r.values.eas[f]));
  }
}

TEST(fourier, eas_of_a_pair) {
  const double dt = 0.01;
  const std::vector<double> x = noise(3000, 1), y = noise(2000, 2);
  const double frequencies[] = {0.5, 2.0, 10.0};
  // Run once unsmoothed and once at bandwidth 40.
  for (const std::optional<double> b : {std::optional<double>{}, std::optional<double>{40.0}}) {
    // A pair of one record twice: the EAS is its FAS, bit for bit.
    const component_pair twice{of(x, dt), of(x, dt)};
    const record rec = of(x, dt);
    const fas_result r = fas_of({&rec, 1}, frequencies, b, 1, {&twice, 1});
    ASSERT_TRUE(r.ok()) << r.error;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(same_bits("eas", r.values.fas[i], r.values.eas[i]));
  }
  // Unsmoothed, on bins: the root mean square of the two amplitudes.
  const component_pair pair{of(x, dt), of(y, dt)};
  const int n = 4096;
  // Bins 100 and 1000 of a 4096-point transform at 0.01 s, about 0.244 and 2.44 Hz.
  const double on_bins[] = {100 / (n * dt), 1000 / (n * dt)};
  const record both[] = {of(x, dt), of(y, dt)};
  const fas_result r = fas_of(both, on_bins, std::nullopt, 1, {&pair, 1});
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 0; i < 2; ++i) {
    const double fx = r.values.fas[i], fy = r.values.fas[2 + i];
    // EXPECT_DOUBLE_EQ allows a few units in the last place, unlike the bitwise checks elsewhere.
    EXPECT_DOUBLE_EQ(std::sqrt((fx * fx + fy * fy) / 2), r.values.eas[i]);
  }
}

TEST(fourier, refusals) {
  const std::vector<double> a = noise(100, 1);
  const record rec = of(a, 0.01);
  struct refusal_case {
    std::vector<double> frequencies;
    std::optional<double> b;
    std::string expected;
  };
  // The first case is accepted, because 50 Hz is exactly the Nyquist frequency 1 / (2 · 0.01).
  // Records and samples are numbered from 1 in these messages.
  const refusal_case cases[] = {
      {{1.0, 50.0}, std::nullopt, ""},
      {{1.0, 50.0001},
       std::nullopt,
       "record 1: frequency 50.000100 Hz is above the Nyquist frequency 50.000000 Hz of dt "
       "0.010000 s"},
      {{0.0}, std::nullopt, "a frequency must be above 0 Hz"},
      {{-1.0}, 40.0, "a frequency must be above 0 Hz"},
      {{std::nan("")}, 40.0, "a frequency must be above 0 Hz"},
      {{1.0}, 0.0, "the Konno-Ohmachi bandwidth must be above 0"},
      {{1.0}, std::nan(""), "the Konno-Ohmachi bandwidth must be above 0"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The whole error text must match, and an accepted request has an empty one.
    EXPECT_EQ(c.expected, fas_of({&rec, 1}, c.frequencies, c.b).error);
  }
  const std::vector<double> b_samples = noise(100, 2);
  // Components at 0.01 s and 0.02 s are refused even though no records are requested.
  const component_pair differing{of(a, 0.01), of(b_samples, 0.02)};
  const double one[] = {1.0};
  EXPECT_EQ("pair 1: the two components differ in their sampling interval",
            fas_of({}, one, std::nullopt, 1, {&differing, 1}).error);
  const std::vector<double> with_nan{1.0, std::nan("")};
  const record bad = of(with_nan, 0.01);
  // The NaN at index 1 is reported as sample 2.
  EXPECT_EQ("record 1: sample 2 is not a finite number", fas_of({&bad, 1}, one, 40.0).error);
}

TEST(fourier, one_and_many_threads_bit_for_bit) {
  std::vector<std::vector<double>> samples;
  std::vector<record> records;
  // 23 records of 700 to 7322 samples, so they span several transform sizes.
  for (int r = 0; r < 23; ++r)
    samples.push_back(noise(700 + 301 * r, 50u + static_cast<unsigned>(r)));
  for (const auto& s : samples) records.push_back(of(s, 0.01));
  std::vector<component_pair> pairs;
  // Consecutive records form 11 pairs, and the last record, index 22, is left unpaired.
  for (std::size_t p = 0; p + 1 < records.size(); p += 2)
    pairs.push_back({records[p], records[p + 1]});
  std::vector<double> frequencies;
  // 100 log-spaced frequencies from 0.1 Hz to 50 Hz, the Nyquist frequency at 0.01 s.
  for (int i = 0; i < 100; ++i) frequencies.push_back(0.1 * std::pow(500.0, i / 99.0));
  for (const std::optional<double> b : {std::optional<double>{}, std::optional<double>{40.0}}) {
    const fas_result one = fas_of(records, frequencies, b, 1, pairs);
    ASSERT_TRUE(one.ok()) << one.error;
    // Three and eight threads must reproduce the one-thread FAS and EAS bit for bit.
    for (const int threads : {3, 8}) {
      const fas_result many = fas_of(records, frequencies, b, threads, pairs);
      ASSERT_TRUE(many.ok());
      for (std::size_t i = 0; i < one.values.fas.size(); ++i)
        ASSERT_TRUE(same_bits("fas", one.values.fas[i], many.values.fas[i])) << i;
      for (std::size_t i = 0; i < one.values.eas.size(); ++i)
        ASSERT_TRUE(same_bits("eas", one.values.eas[i], many.values.eas[i])) << i;
    }
  }
}

}  // namespace
}  // namespace spectra::engine::test
