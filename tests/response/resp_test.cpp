// Tests of RESP: the worked example, the long-period coefficients, the edge cases and the exact
// solution of the equation of motion.
#include "response/resp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "response/oscillator.h"
#include "response/sweep.h"

namespace spectra::response {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

double wide(float v) { return static_cast<double>(v); }

// Nine significant digits identify one single.
float single(const char* text) { return std::strtof(text, nullptr); }

// An expected NaN stands for any NaN with the sign bit clear; anything else must match bit for bit.
::testing::AssertionResult same(float expected, float actual) {
  const bool ok = std::isnan(expected) ? std::isnan(actual) && !std::signbit(actual)
                                       : bits(expected) == bits(actual);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << expected << " (0x" << std::hex << bits(expected) << "), got " << actual
         << " (0x" << bits(actual) << ")";
}

struct run_result {
  std::vector<float> acc, vel, dis;
  float sa = -1.0f, sv = -1.0f, sd = -1.0f;
};

constexpr float sentinel = 12345.0f;

// Runs RESP with histories of `nd` elements plus two guard cells holding the sentinel.
run_result run(float h, float w, float dt, int nn, const std::vector<float>& ddy, int nd) {
  run_result r;
  const std::size_t size = static_cast<std::size_t>(nd) + 2;
  r.acc.assign(size, sentinel);
  r.vel.assign(size, sentinel);
  r.dis.assign(size, sentinel);
  RESP(h, w, dt, nn, ddy.data(), r.acc.data(), r.vel.data(), r.dis.data(), nd, r.sa, r.sv, r.sd);
  return r;
}

const std::vector<float> example_ddy = {0.5f, 1.0f, -0.25f, 0.0f, 2.0f, -1.0f};
constexpr float example_h = 0.05f;
constexpr float example_w = 6.283185f;
constexpr float example_dt = 0.01f;

TEST(RESP, worked_example_coefficients) {
  const single_coefficients c = compute_single_coefficients(example_h, example_w, example_dt);
  const struct {
    const char* name;
    float value;
    const char* expected;
  } cases[] = {
      {"a11", c.a11, "0.998030901"},    {"a12", c.a12, "0.00996209122"},
      {"a21", c.a21, "-0.393287539"},   {"a22", c.a22, "0.991771519"},
      {"b11", c.b11, "-3.3236538e-05"}, {"b12", c.b12, "-1.66422578e-05"},
      {"b21", c.b21, "-0.00497421157"}, {"b22", c.b22, "-0.00498787919"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(same(single(k.expected), k.value));
  }
}

TEST(RESP, worked_example_histories_and_peaks) {
  const run_result r = run(example_h, example_w, example_dt, 6, example_ddy, 6);
  const char* const expected[6][3] = {
      {"0.00314159249", "-0.00499999989", "0"},
      {"0.0110919243", "-0.0124338428", "-8.30709832e-05"},
      {"0.0193804987", "-0.016026102", "-0.000235850457"},
      {"0.0244145133", "-0.0145579213", "-0.000386730389"},
      {"0.0375210419", "-0.0242617931", "-0.000564280723"},
      {"0.0518382043", "-0.0288007744", "-0.000854698592"},
  };
  for (int m = 0; m < 6; ++m) {
    SCOPED_TRACE("m = " + std::to_string(m + 1));
    EXPECT_TRUE(same(single(expected[m][0]), r.acc[m]));
    EXPECT_TRUE(same(single(expected[m][1]), r.vel[m]));
    EXPECT_TRUE(same(single(expected[m][2]), r.dis[m]));
  }
  EXPECT_TRUE(same(single("0.0518382043"), r.sa));
  EXPECT_TRUE(same(single("0.0288007744"), r.sv));
  EXPECT_TRUE(same(single("0.000854698592"), r.sd));
}

// At long periods the forcing coefficients come from differences of nearly equal singles: holding
// the working quantities in double gives other values.
TEST(RESP, long_period_forcing_coefficients_follow_single_rounding) {
  const single_coefficients c = compute_single_coefficients(0.05f, 0.418879002f, 0.005f);
  EXPECT_TRUE(same(single("-1.94041004e-05"), c.b11));
  EXPECT_TRUE(same(single("6.71636872e-06"), c.b12));
}

// The eight coefficients over the grid's short and long periods and several steps, as bit patterns
// (checked once against the formulas evaluated apart, each rounded to single). Where marked, e
// taken from the double product h w instead of the stored single hw changes some of them.
TEST(RESP, coefficients_over_periods_and_steps) {
  const struct {
    float h;
    int j;  // period index: w is the grid's omega of it
    float dt;
    std::uint32_t a11, a12, a21, a22, b11, b12, b21, b22;
  } cases[] = {
      {0.05f, 10, 0.01f, 0x3EAC2E6F, 0x3BE9110C, 0xC2E0A2E0, 0x3E7CD675, 0xB7E33F37, 0xB77AA643,
       0xBB3EAFC3, 0xBB89B92A},  // e from h w differs
      {0.05f, 10, 0.02f, 0xBF2F8F98, 0x3B87ECDF, 0xC2830238, 0xBF3CE7C4, 0xB87F0DBD, 0xB840B40B,
       0x3A9BEB4D, 0xBBAEE7B2},
      {0.05f, 20, 0.02f, 0x3EAC2E6F, 0x3C69110C, 0xC260A2E0, 0x3E7CD675, 0xB8E33F37, 0xB87AA643,
       0xBBBEAFC3, 0xBC09B92A},  // e from h w differs
      {0.02f, 11, 0.02f, 0xBF1C5F6F, 0x3BCF3763, 0xC2A50F07, 0xBF23C538, 0xB8997F1D, 0xB852B431,
       0xB91FB627, 0xBBCA39B3},
      {0.1f, 17, 0.02f, 0x3E3057F9, 0x3C3F3108, 0xC27F0D94, 0xB9A24142, 0xB8C8D298, 0xB869C539,
       0xBB862C7C, 0xBBF83591},  // e from h w differs
      {0.2f, 10, 0.02f, 0xBEC94C0B, 0x3B4A3C31, 0xC242EB83, 0xBF0C5B78, 0xB84C4CBF, 0xB825BBBF,
       0x3AADB4E5, 0xBB908B52},  // e from h w differs
      {0.7f, 13, 0.02f, 0x3E985748, 0x3B70E0D7, 0xC209603F, 0xBE4CA9CD, 0xB83145A2, 0xB80A0B9B,
       0x38AED447, 0xBB765777},  // e from h w differs
      {0.0f, 10, 0.02f, 0xBF4F1BBB, 0x3B994546, 0xC293BA00, 0xBF4F1BBB, 0xB88A7FE3, 0xB84B7D3B,
       0x3A89AE39, 0xBBBBB0D5},
      {0.05f, 200, 0.01f, 0x3F7F7EF4, 0x3C23380A, 0xBEC95CFC, 0x3F7DE4BD, 0xB80B6776, 0xB78B9AFA,
       0xBBA2FEB6, 0xBBA3715D},
      {0.05f, 3000, 0.005f, 0x3F7FFFDB, 0x3BA3D29E, 0xBA65F445, 0x3F7FF221, 0xB7A2C5FD, 0x36E15D2B,
       0xBB21584A, 0xBB264CF8},
      {0.05f, 3000, 0.02f, 0x3F7FFDB4, 0x3CA3C4FC, 0xBB65E123, 0x3F7FC6D3, 0xB90A3229, 0xB88E8152,
       0xBC23E846, 0xBC23A1B5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("h " + std::to_string(k.h) + ", period index " + std::to_string(k.j) + ", dt " +
                 std::to_string(k.dt));
    const single_coefficients c = compute_single_coefficients(k.h, omega_of(period_of(k.j)), k.dt);
    EXPECT_EQ(k.a11, bits(c.a11)) << "a11";
    EXPECT_EQ(k.a12, bits(c.a12)) << "a12";
    EXPECT_EQ(k.a21, bits(c.a21)) << "a21";
    EXPECT_EQ(k.a22, bits(c.a22)) << "a22";
    EXPECT_EQ(k.b11, bits(c.b11)) << "b11";
    EXPECT_EQ(k.b12, bits(c.b12)) << "b12";
    EXPECT_EQ(k.b21, bits(c.b21)) << "b21";
    EXPECT_EQ(k.b22, bits(c.b22)) << "b22";
  }
}

TEST(RESP, undamped_oscillator_does_not_decay) {
  const float w = example_w;
  const float dt = example_dt;
  const single_coefficients c = compute_single_coefficients(0.0f, w, dt);
  EXPECT_EQ(bits(1.0f), bits(c.e));
  EXPECT_EQ(bits(c.cwdt), bits(c.a11));
  EXPECT_EQ(bits(c.cwdt), bits(c.a22));

  // One pulse, then about 20 cycles of free vibration: the amplitude must hold, where a damping
  // of 5 % would shrink it 500-fold.
  const int nn = 2000;
  std::vector<float> ddy(nn, 0.0f);
  ddy[0] = 1.0f;
  const run_result r = run(0.0f, w, dt, nn, ddy, nn);
  auto amplitude = [&](int m) {
    const double x = wide(r.dis[m]);
    const double v = wide(r.vel[m]) / wide(w);
    return std::sqrt(x * x + v * v);
  };
  EXPECT_NEAR(amplitude(2), amplitude(nn - 1), 1e-5 * amplitude(2));
}

TEST(RESP, edge_cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float ex_sa = single("0.0518382043");
  const float ex_sv = single("0.0288007744");
  const float ex_sd = single("0.000854698592");
  struct edge_case {
    const char* name;
    float h, w, dt;
    int nn, nd;
    std::vector<float> ddy;  // holds exactly nd samples, so reading past them is caught
    float sa, sv, sd;
    int nan_from;  // first NaN sample of the histories, 0 for none
  };
  const edge_case cases[] = {
      {"nn 0 writes element 1 only", 0.05f, example_w, 0.01f, 0, 2, {0.5f, 1.0f}, 0, 0, 0, 0},
      {"nn 1 makes no step", 0.05f, example_w, 0.01f, 1, 2, {0.5f, 1.0f}, 0, 0, 0, 0},
      {"negative nn as nn 0", 0.05f, example_w, 0.01f, -3, 2, {0.5f, 1.0f}, 0, 0, 0, 0},
      {"h 1 gives NaN", 1.0f, example_w, 0.01f, 3, 3, {0.5f, 1.0f, -0.25f}, nan, nan, nan, 2},
      {"h -1.5 gives NaN", -1.5f, example_w, 0.01f, 3, 3, {0.5f, 1.0f, -0.25f}, nan, nan, nan, 2},
      {"dt 0 gives NaN", 0.05f, example_w, 0.0f, 3, 3, {0.5f, 1.0f, -0.25f}, nan, nan, nan, 2},
      {"zeros stay zero", 0.05f, example_w, 0.01f, 5, 5, {0, 0, 0, 0, 0}, 0, 0, 0, 0},
      {"NaN magnitude replaces a finite peak",
       example_h,
       example_w,
       example_dt,
       6,
       6,
       {0.5f, 1.0f, -0.25f, 0.0f, 2.0f, nan},
       nan,
       nan,
       nan,
       6},
      {"negative NaN leaves positive NaN peaks",
       example_h,
       example_w,
       example_dt,
       6,
       6,
       {0.5f, 1.0f, -std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f, -1.0f},
       nan,
       nan,
       nan,
       3},
      {"infinities flow into the peaks",
       example_h,
       example_w,
       example_dt,
       3,
       3,
       {0.5f, 1.0f, inf},
       inf,
       inf,
       inf,
       0},
      {"nn above nd integrates nd samples", example_h, example_w, example_dt, 100, 6, example_ddy,
       ex_sa, ex_sv, ex_sd, 0},
  };
  for (const edge_case& k : cases) {
    SCOPED_TRACE(k.name);
    const run_result r = run(k.h, k.w, k.dt, k.nn, k.ddy, k.nd);
    const double d1 = wide(k.ddy[0]);
    EXPECT_TRUE(
        same(static_cast<float>((((2.0 * wide(k.h)) * wide(k.w)) * d1) * wide(k.dt)), r.acc[0]));
    EXPECT_TRUE(same(static_cast<float>(-(d1 * wide(k.dt))), r.vel[0]));
    EXPECT_TRUE(same(0.0f, r.dis[0]));
    const int written = std::max(std::min(k.nn, k.nd), 1);
    for (int m = 1; m < written; ++m) {
      SCOPED_TRACE("m = " + std::to_string(m + 1));
      const bool nan_expected = k.nan_from != 0 && m + 1 >= k.nan_from;
      EXPECT_EQ(nan_expected, std::isnan(r.acc[m]));
      EXPECT_EQ(nan_expected, std::isnan(r.vel[m]));
      EXPECT_EQ(nan_expected, std::isnan(r.dis[m]));
    }
    for (std::size_t m = static_cast<std::size_t>(written); m < r.acc.size(); ++m) {
      EXPECT_EQ(bits(sentinel), bits(r.acc[m]));
      EXPECT_EQ(bits(sentinel), bits(r.vel[m]));
      EXPECT_EQ(bits(sentinel), bits(r.dis[m]));
    }
    EXPECT_TRUE(same(k.sa, r.sa));
    EXPECT_TRUE(same(k.sv, r.sv));
    EXPECT_TRUE(same(k.sd, r.sd));
  }
}

TEST(RESP, peak_rule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float peak, value, expected;
  } cases[] = {
      {"larger magnitude replaces", 1.0f, -2.0f, 2.0f},
      {"smaller magnitude keeps", 2.0f, 1.5f, 2.0f},
      {"tie keeps", 2.0f, -2.0f, 2.0f},
      {"negative zero leaves positive zero", 0.0f, -0.0f, 0.0f},
      {"NaN magnitude replaces a finite peak", 3.0f, nan, nan},
      {"negative NaN replaces with its sign cleared", 3.0f, -nan, nan},
      {"finite magnitude replaces a NaN peak", nan, 0.5f, 0.5f},
      {"zero replaces a NaN peak", nan, -0.0f, 0.0f},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    float peak = k.peak;
    raise_peak(peak, k.value);
    EXPECT_TRUE(same(k.expected, peak));
  }
}

// Closed-form solution of x'' + 2 h w x' + w^2 x = -g(t) with g linear on each step, carried
// from sample to sample in long double.
struct exact_state {
  long double x, v;
};

exact_state exact_step(exact_state s, long double h, long double w, long double dt, long double g0,
                       long double g1) {
  const long double slope = (g1 - g0) / dt;
  const long double hw = h * w;
  const long double wd = w * std::sqrt(1.0L - h * h);
  // Particular solution A + B t for the linear forcing.
  const long double B = -slope / (w * w);
  const long double A = -(g0 + 2.0L * hw * B) / (w * w);
  const long double C1 = s.x - A;
  const long double C2 = (s.v - B + hw * C1) / wd;
  const long double e = std::exp(-hw * dt);
  const long double c = std::cos(wd * dt);
  const long double sn = std::sin(wd * dt);
  const long double free_x = C1 * c + C2 * sn;
  const long double free_v = -hw * free_x + wd * (-C1 * sn + C2 * c);
  return {e * free_x + A + B * dt, e * free_v + B};
}

// A period of 0.05 s against a step of 0.02 s: far beyond any step-length limit of an
// approximate scheme, yet the recurrence must follow the exact solution.
TEST(RESP, short_period_matches_exact_solution) {
  const float h = 0.05f;
  const float w = 125.663704f;
  const float dt = 0.02f;
  const int nn = 400;
  std::vector<float> ddy(nn);
  for (int i = 0; i < nn; ++i) {
    ddy[i] = static_cast<float>(std::sin(0.37 * i) + 0.5 * std::cos(1.3 * i) + 0.1);
  }
  const run_result r = run(h, w, dt, nn, ddy, nn);

  std::vector<long double> xs(nn), vs(nn), as(nn);
  exact_state s{0.0L, -static_cast<long double>(ddy[0]) * dt};
  for (int m = 0; m < nn; ++m) {
    if (m > 0) s = exact_step(s, h, w, dt, ddy[m - 1], ddy[m]);
    xs[m] = s.x;
    vs[m] = s.v;
    as[m] = -2.0L * h * w * s.v - static_cast<long double>(w) * w * s.x;
  }
  auto peak = [](const std::vector<long double>& v) {
    long double p = 0;
    for (long double a : v) p = std::max(p, std::fabs(a));
    return p;
  };
  const long double px = peak(xs), pv = peak(vs), pa = peak(as);
  // Sample 1 of acc follows its own starting formula, not the equation of motion.
  for (int m = 1; m < nn; ++m) {
    SCOPED_TRACE("m = " + std::to_string(m + 1));
    EXPECT_NEAR(static_cast<double>(xs[m]), r.dis[m], static_cast<double>(2e-6L * px));
    EXPECT_NEAR(static_cast<double>(vs[m]), r.vel[m], static_cast<double>(2e-6L * pv));
    EXPECT_NEAR(static_cast<double>(as[m]), r.acc[m], static_cast<double>(2e-6L * pa));
  }
}

}  // namespace
}  // namespace spectra::response
