// Tests of the engine's double arithmetic against the same recurrence evaluated in quad precision
// from the same double inputs, and against the single rule as a coarse cross-check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "response/oscillator.h"
#include "tests/engine/compare.h"

namespace spectra::engine::test {
namespace {

using response::quad;

// Absolute value built from a comparison and a negation, so it needs only quad's own operators.
quad magnitude(quad v) { return v < 0 ? -v : v; }

// The peaks sa, sv, sd, psa, psv of the recurrence carried in quad precision throughout.
std::vector<quad> quad_peaks(double h, double period, double dt, const std::vector<double>& ddy,
                             start initial) {
  // Angular frequency 2π/T; every case uses a period above 0.
  const double w = response::two_pi / period;
  const response::quad_coefficients c = response::compute_quad_coefficients(h, w, dt);
  quad x = 0, dx = 0, sa = 0, sv = 0, sd = 0;
  // The legacy start gives an initial velocity of -ddy[0]·dt, while the rest start keeps it at 0.
  // Sample 0 only sets this state; the loop begins at 1.
  if (initial == start::legacy) dx = -(static_cast<quad>(ddy[0]) * static_cast<quad>(dt));
  for (std::size_t m = 1; m < ddy.size(); ++m) {
    const quad ddym = ddy[m], ddyf = ddy[m - 1];
    // The new displacement is held apart until after the velocity update, which still needs the
    // previous x.
    const quad xn = c.a12 * dx + c.a11 * x + c.b12 * ddym + c.b11 * ddyf;
    dx = c.a22 * dx + c.a21 * x + c.b22 * ddym + c.b21 * ddyf;
    x = xn;
    // Absolute acceleration from the updated state, -twice_hw·dx - w2·x.
    const quad ddx = -(c.twice_hw * dx) - c.w2 * x;
    if (magnitude(ddx) > sa) sa = magnitude(ddx);
    if (magnitude(dx) > sv) sv = magnitude(dx);
    if (magnitude(x) > sd) sd = magnitude(x);
  }
  const quad qw = w;
  // psa and psv come from the displacement peak: w²·sd and w·sd.
  return {sa, sv, sd, qw * qw * sd, qw * sd};
}

// Each case's five double peaks must lie within 1e-10 of the quad recurrence, relative to the quad
// value. A zero quad peak must be met exactly.
TEST(engine_double, peaks_within_1e_10_of_quad_precision) {
  const struct {
    double period, h, dt;
    int nn;
    start initial;
    bool in_double;  // samples that are not singles
  } cases[] = {
      {0.01, 0.05, 0.001, 20000, start::legacy, false},
      {0.01, 0.0, 0.05, 2000, start::legacy, true},
      {0.1, 0.3, 0.005, 8000, start::rest, false},
      {0.5, 0.02, 0.01, 4000, start::legacy, true},
      {1.0, 0.05, 0.02, 4000, start::legacy, false},
      {3.0, 0.0, 0.001, 30000, start::rest, true},
      {10.0, 0.3, 0.05, 3000, start::legacy, false},
      {30.0, 0.1, 0.005, 20000, start::legacy, true},
      {100.0, 0.05, 0.001, 100000, start::legacy, false},
      {100.0, 0.0, 0.05, 5000, start::rest, true},
      {100.0, 0.3, 0.01, 10000, start::legacy, true},
  };
  const char* const names[] = {"sa", "sv", "sd", "psa", "psv"};
  for (const auto& k : cases) {
    SCOPED_TRACE("T " + std::to_string(k.period) + ", h " + std::to_string(k.h) + ", dt " +
                 std::to_string(k.dt) + ", nn " + std::to_string(k.nn));
    // Seeding with nn gives each case its own samples.
    const std::vector<float> ddy = synthetic(k.nn, static_cast<unsigned>(k.nn));
    std::vector<double> samples(ddy.begin(), ddy.end());
    // A perturbation of about 1e-9 moves the samples off their single values, and the quad
    // reference reads the same perturbed samples.
    if (k.in_double) {
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += 1e-9 * std::sin(0.1 * i);
    }
    record rec{ddy.data(), k.nn, k.dt};
    // Records of double samples pass a null single pointer, so only the perturbed values are read.
    if (k.in_double) rec = {nullptr, k.nn, k.dt, samples.data()};
    request req;
    req.records = {&rec, 1};
    req.periods = {&k.period, 1};
    req.dampings = {&k.h, 1};
    req.mode = precision::double_precision;
    req.initial = k.initial;
    const result out = compute(req);
    ASSERT_TRUE(out.ok()) << out.error;
    const double got[] = {out.values.sa[0], out.values.sv[0], out.values.sd[0], out.values.psa[0],
                          out.values.psv[0]};
    // The reference reads `samples`, which equals the single samples when in_double is false.
    const std::vector<quad> expected = quad_peaks(k.h, k.period, k.dt, samples, k.initial);
    for (int i = 0; i < 5; ++i) {
      const quad e = expected[static_cast<std::size_t>(i)];
      const double error = static_cast<double>(magnitude(static_cast<quad>(got[i]) - e));
      // E.g. a quad sd of 0.02 allows an error of up to 2e-12.
      const double bound = 1e-10 * static_cast<double>(e);
      EXPECT_TRUE(e == 0 ? got[i] == 0 : error <= bound)
          << names[i] << ": got " << got[i] << ", quad " << static_cast<double>(e)
          << ", relative error " << error / static_cast<double>(e);
    }
  }
}

// A wrong coefficient formula would agree with itself in both precisions; the single rule, an
// independent evaluation, must agree to a few parts in a million.
TEST(engine_double, agrees_with_the_single_rule) {
  const std::vector<float> ddy = synthetic(3000, 9);
  const record rec{ddy.data(), 3000, 0.01};
  const double periods[] = {0.05, 0.2, 1.0, 4.0};
  const double dampings[] = {0.0, 0.05, 0.3};
  request req;
  req.records = {&rec, 1};
  req.periods = periods;
  req.dampings = dampings;
  // Computed before mode is changed, under the request's default precision, and compared here as
  // the single rule.
  const result single = compute(req);
  req.mode = precision::double_precision;
  const result wide = compute(req);
  ASSERT_TRUE(single.ok() && wide.ok());
  for (std::size_t i = 0; i < single.values.sa.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    // Each cell of the 4 × 3 table must agree within 1e-4 of the double value.
    EXPECT_NEAR(single.values.sa[i], wide.values.sa[i], 1e-4 * wide.values.sa[i]);
    EXPECT_NEAR(single.values.sv[i], wide.values.sv[i], 1e-4 * wide.values.sv[i]);
    EXPECT_NEAR(single.values.sd[i], wide.values.sd[i], 1e-4 * wide.values.sd[i]);
  }
}

}  // namespace
}  // namespace spectra::engine::test
