// Orientation-independent spectra: the hull against every sample at every angle, and the
// properties of rotation that RotDnn must have.
#include "engine/rotd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "compare.h"
#include "engine/hull.h"

namespace spectra::engine::test {
namespace {

// Returns the distance between a and b in units in the last place of the larger.
double ulps(double a, double b) {
  if (a == b) return 0;
  const double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / (std::nextafter(scale, INFINITY) - scale);
}

// The peak at every angle from every sample, with the hull's arithmetic for each dot product.
std::vector<double> brute_force(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> peaks(rotation_angles, 0.0);
  for (int a = 0; a < rotation_angles; ++a) {
    double c = 0, s = 0;
    rotation(a, c, s);
    for (std::size_t i = 0; i < x.size(); ++i) {
      peaks[static_cast<std::size_t>(a)] =
          std::max(peaks[static_cast<std::size_t>(a)], std::fabs(x[i] * c + y[i] * s));
    }
  }
  return peaks;
}

std::vector<double> by_hull(const std::vector<double>& x, const std::vector<double>& y) {
  const auto hull = detail::symmetric_hull(x, y);
  std::vector<double> peaks;
  for (int a = 0; a < rotation_angles; ++a) {
    double c = 0, s = 0;
    rotation(a, c, s);
    peaks.push_back(detail::support(hull, c, s));
  }
  return peaks;
}

// Trajectories that try to fool the filter: near-collinear points, repeated points, points on
// the octagon's edges, a single point, a segment, a circle, a real response.
TEST(rotd_hull, equals_every_sample_at_every_angle) {
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  struct trajectory {
    const char* what;
    std::vector<double> x, y;
  };
  std::vector<trajectory> cases;
  {
    trajectory t{"noise", {}, {}};
    for (int i = 0; i < 5000; ++i) {
      t.x.push_back(noise(gen));
      t.y.push_back(0.3 * noise(gen));
    }
    cases.push_back(t);
  }
  {
    trajectory t{"near-collinear", {}, {}};
    for (int i = 0; i < 3000; ++i) {
      const double u = noise(gen);
      t.x.push_back(u);
      t.y.push_back(2.0 * u + 1e-13 * noise(gen));
    }
    cases.push_back(t);
  }
  {
    trajectory t{"repeated points and a segment", {}, {}};
    for (int i = 0; i < 1000; ++i) {
      t.x.push_back(i % 3 == 0 ? 1.0 : 0.5);
      t.y.push_back(i % 3 == 0 ? -1.0 : -0.5);
    }
    cases.push_back(t);
  }
  {
    trajectory t{"points on the octagon's edges", {}, {}};
    for (int i = 0; i <= 1000; ++i) {
      const double u = i / 1000.0;
      t.x.push_back(u);  // on the edge from (1, 0) to (0, 1)
      t.y.push_back(1.0 - u);
    }
    t.x.push_back(1.0);
    t.y.push_back(0.0);
    cases.push_back(t);
  }
  {
    trajectory t{"circle", {}, {}};
    for (int i = 0; i < 7200; ++i) {
      t.x.push_back(std::cos(i * 0.001));
      t.y.push_back(std::sin(i * 0.001));
    }
    cases.push_back(t);
  }
  cases.push_back({"one point", {0.25}, {-3.0}});
  cases.push_back({"zeros", std::vector<double>(100, 0.0), std::vector<double>(100, 0.0)});
  {
    // Displacement histories of a real response.
    const auto a = synthetic(4000, 3), b = synthetic(4000, 4);
    record ra{a.data(), 4000, 0.01}, rb{b.data(), 4000, 0.01};
    const histories ha = history(ra, 1.3, 0.05, precision::double_precision, start::legacy);
    const histories hb = history(rb, 1.3, 0.05, precision::double_precision, start::legacy);
    cases.push_back({"response", ha.dis, hb.dis});
  }
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const auto want = brute_force(t.x, t.y);
    const auto got = by_hull(t.x, t.y);
    for (int a = 0; a < rotation_angles; ++a) {
      EXPECT_LE(ulps(want[static_cast<std::size_t>(a)], got[static_cast<std::size_t>(a)]), 4.0)
          << "angle " << a << ": " << want[static_cast<std::size_t>(a)] << " vs "
          << got[static_cast<std::size_t>(a)];
    }
  }
}

// Eight interleaved trajectories in one pass give each one's own hull; a NaN spoils its lane only.
TEST(rotd_hull, interleaved_lanes_give_each_lanes_hull) {
  constexpr std::size_t lanes = 8, n = 3000;
  std::vector<double> x(lanes * n), y(lanes * n);
  for (std::size_t j = 0; j < lanes; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) * 0.01;
      x[i * lanes + j] = std::exp(-0.1 * t) * std::sin((1.0 + static_cast<double>(j)) * t);
      y[i * lanes + j] =
          (j % 3 == 0 ? 1e-3 : 0.7) * std::cos(0.37 * static_cast<double>(j) + 2.1 * t);
    }
  }
  x[1234 * lanes + 5] = std::nan("");
  std::vector<detail::point> work;
  std::vector<std::vector<detail::point>> hulls;
  std::vector<char> finite;
  detail::symmetric_hulls(x.data(), y.data(), n, lanes, work, hulls, finite);
  for (std::size_t j = 0; j < lanes; ++j) {
    SCOPED_TRACE(j);
    std::vector<detail::point> alone;
    const bool ok = detail::symmetric_hull(x.data() + j, y.data() + j, n, lanes, work, alone);
    EXPECT_EQ(static_cast<bool>(finite[j]), ok);
    EXPECT_EQ(ok, j != 5);
    ASSERT_EQ(hulls[j].size(), alone.size());
    for (std::size_t v = 0; v < alone.size(); ++v) {
      EXPECT_EQ(hulls[j][v].x, alone[v].x);
      EXPECT_EQ(hulls[j][v].y, alone[v].y);
    }
    if (!ok) continue;
    // And each hull gives every sample's peak at every angle.
    std::vector<double> lx, ly;
    for (std::size_t i = 0; i < n; ++i) {
      lx.push_back(x[i * lanes + j]);
      ly.push_back(y[i * lanes + j]);
    }
    const auto want = brute_force(lx, ly);
    for (int a = 0; a < rotation_angles; ++a) {
      double c = 0, s = 0;
      rotation(a, c, s);
      EXPECT_LE(ulps(want[static_cast<std::size_t>(a)], detail::support(hulls[j], c, s)), 4.0) << a;
    }
  }
}

// A NaN anywhere in a trajectory, first sample or not, gives no hull rather than a wrong one.
TEST(rotd_hull, nan_gives_no_hull) {
  for (const std::size_t at : {std::size_t{0}, std::size_t{500}, std::size_t{999}}) {
    std::vector<double> x(1000), y(1000);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = std::sin(0.01 * static_cast<double>(i));
      y[i] = std::cos(0.013 * static_cast<double>(i));
    }
    x[at] = std::nan("");
    std::vector<detail::point> work, hull;
    EXPECT_FALSE(detail::symmetric_hull(x.data(), y.data(), x.size(), 1, work, hull)) << at;
    EXPECT_TRUE(hull.empty());
  }
}

TEST(rotd_angles, exact_where_they_must_be_and_mirrored) {
  double c = 0, s = 0;
  rotation(0, c, s);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(s, 0.0);
  rotation(90, c, s);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(s, 1.0);
  for (int a = 1; a < 90; ++a) {
    double c2 = 0, s2 = 0;
    rotation(a, c, s);
    rotation(90 - a, c2, s2);
    EXPECT_EQ(c, s2) << a;
    EXPECT_EQ(s, c2) << a;
  }
  const std::vector<double> v = {1, 2, 3, 4};
  EXPECT_EQ(percentile(v, 0), 1);
  EXPECT_EQ(percentile(v, 100), 4);
  EXPECT_EQ(percentile(v, 50), 2.5);
}

rotd_result run(const std::vector<double>& x, const std::vector<double>& y, precision mode,
                const std::vector<double>& periods, const std::vector<double>& percentiles) {
  component_pair p;
  p.x = {nullptr, static_cast<int>(x.size()), 0.01, x.data()};
  p.y = {nullptr, static_cast<int>(y.size()), 0.01, y.data()};
  static std::vector<component_pair> pairs;
  pairs.assign(1, p);
  static std::vector<double> dampings = {0.05};
  rotd_request req;
  req.pairs = pairs;
  req.periods = periods;
  req.dampings = dampings;
  req.percentiles = percentiles;
  req.mode = mode;
  req.threads = 3;
  return compute_rotd(req);
}

std::vector<double> record_of(unsigned seed, int n) {
  const auto f = synthetic(n, seed);
  return {f.begin(), f.end()};
}

// A pair made of one record and itself: RotD100 is √2 times its own peak (at 45°) and RotD00 is 0
// (at 135°); one component zero: RotD50 is the other's peak times the median of |cos θ|.
TEST(rotd, pairs_with_known_answers) {
  const auto a = record_of(11, 3000);
  const std::vector<double> zero(a.size(), 0.0);
  const std::vector<double> periods = {0.2, 1.0, 3.0};
  const std::vector<double> pct = {0, 50, 100};
  for (const precision mode : {precision::double_precision, precision::single}) {
    SCOPED_TRACE(mode == precision::single ? "single" : "double");
    const double tol = mode == precision::single ? 1e-6 : 1e-13;
    std::vector<record> one(1);
    one[0] = {nullptr, static_cast<int>(a.size()), 0.01, a.data()};
    const std::vector<double> h = {0.05};
    request plain;
    plain.records = one;
    plain.periods = periods;
    plain.dampings = h;
    plain.mode = mode;
    const result own = compute(plain);
    ASSERT_TRUE(own.ok()) << own.error;

    const rotd_result self = run(a, a, mode, periods, pct);
    ASSERT_TRUE(self.ok()) << self.error;
    const rotd_result half = run(a, zero, mode, periods, pct);
    ASSERT_TRUE(half.ok()) << half.error;
    std::vector<double> cosines;
    for (int t = 0; t < rotation_angles; ++t) {
      double c = 0, s = 0;
      rotation(t, c, s);
      cosines.push_back(std::fabs(c));
    }
    std::sort(cosines.begin(), cosines.end());
    const double median_cos = percentile(cosines, 50);
    for (int k = 0; k < 3; ++k) {
      const double psa = own.values.psa[own.values.at(0, 0, k)];
      const std::size_t at = self.values.at(0, 0, k);
      EXPECT_NEAR(self.values.rotd[at * 3 + 2], std::sqrt(2.0) * psa, tol * psa);
      EXPECT_EQ(self.values.angle_max[at], 45);
      EXPECT_NEAR(self.values.rotd[at * 3 + 0], 0.0, tol * psa);
      EXPECT_EQ(self.values.angle_min[at], 135);
      EXPECT_NEAR(half.values.rotd[at * 3 + 1], psa * median_cos, 2 * tol * psa);
      EXPECT_NEAR(half.values.rotd[at * 3 + 2], psa, tol * psa);
      EXPECT_EQ(half.values.angle_max[at], 0);
    }
  }
}

// Both components rotated by a whole number of degrees: the 180 peaks shift, each RotDnn stays.
TEST(rotd, invariant_under_rotation_by_whole_degrees) {
  const auto x = record_of(21, 2500), y = record_of(22, 2500);
  const std::vector<double> periods = {0.1, 0.7, 2.5};
  const std::vector<double> pct = {0, 30, 50, 84, 100};
  const rotd_result base = run(x, y, precision::double_precision, periods, pct);
  ASSERT_TRUE(base.ok());
  for (const int by : {1, 17, 90, 123}) {
    SCOPED_TRACE(by);
    double c = 0, s = 0;
    rotation(by, c, s);
    std::vector<double> rx(x.size()), ry(y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      rx[i] = x[i] * c + y[i] * s;
      ry[i] = -x[i] * s + y[i] * c;
    }
    const rotd_result turned = run(rx, ry, precision::double_precision, periods, pct);
    ASSERT_TRUE(turned.ok());
    for (std::size_t i = 0; i < base.values.rotd.size(); ++i) {
      EXPECT_NEAR(turned.values.rotd[i], base.values.rotd[i], 1e-12 * base.values.rotd[i]) << i;
    }
  }
}

TEST(rotd, checks_its_arguments) {
  const auto a = record_of(5, 100);
  const std::vector<double> periods = {1.0};
  struct {
    std::vector<double> pct;
    double dt_y;
    const char* starts;
  } cases[] = {
      {{}, 0.01, "no percentiles"},
      {{101}, 0.01, "a percentile"},
      {{50}, 0.02, "the two components"},
  };
  for (const auto& c : cases) {
    component_pair p;
    p.x = {nullptr, 100, 0.01, a.data()};
    p.y = {nullptr, 100, c.dt_y, a.data()};
    std::vector<component_pair> pairs(1, p);
    std::vector<double> h = {0.05};
    rotd_request req;
    req.pairs = pairs;
    req.periods = periods;
    req.dampings = h;
    req.percentiles = c.pct;
    const rotd_result r = compute_rotd(req);
    EXPECT_TRUE(r.error.starts_with(c.starts)) << r.error;
  }
}

}  // namespace
}  // namespace spectra::engine::test
