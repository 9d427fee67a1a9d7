// Orientation-independent spectra: the hull against every sample at every angle, and the
// properties of rotation that RotDnn must have.
#include "engine/rotd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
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

// The hull grown point by point, as the vector kernel's sink grows it, from a polygon of the
// first few points.
std::vector<double> by_growth(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<detail::point> first;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, x.size()); ++i)
    first.push_back({x[i], y[i]});
  detail::inner_polygon polygon(first);
  for (std::size_t i = 0; i < x.size(); ++i) polygon.grow({x[i], y[i]}, x[i] * x[i] + y[i] * y[i]);
  std::vector<detail::point> work, hull;
  polygon.hull(work, hull);
  std::vector<double> peaks(rotation_angles);
  std::vector<double> c(rotation_angles), s(rotation_angles);
  for (int a = 0; a < rotation_angles; ++a) {
    rotation(a, c[static_cast<std::size_t>(a)], s[static_cast<std::size_t>(a)]);
  }
  detail::support(hull, c.data(), s.data(), rotation_angles, peaks.data());
  return peaks;
}

// Trajectories that try to fool the filter and the growing hull: near-collinear points, repeated
// points, points on an octagon's edges, a single point, a segment, a circle, a real response; and
// the same in an order that grows the hull outwards, many points becoming vertices for a while.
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
  {
    trajectory t{"outward spiral", {}, {}};
    for (int i = 0; i < 6000; ++i) {
      const double r = 1.0 + 1e-4 * i;
      t.x.push_back(r * std::cos(i * 0.01));
      t.y.push_back(0.2 * r * std::sin(i * 0.01));
    }
    cases.push_back(t);
  }
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const auto want = brute_force(t.x, t.y);
    for (const auto& got : {by_hull(t.x, t.y), by_growth(t.x, t.y)}) {
      for (int a = 0; a < rotation_angles; ++a) {
        EXPECT_LE(ulps(want[static_cast<std::size_t>(a)], got[static_cast<std::size_t>(a)]), 4.0)
            << "angle " << a << ": " << want[static_cast<std::size_t>(a)] << " vs "
            << got[static_cast<std::size_t>(a)];
      }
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

// A callback of the angles' peaks that computes RotD itself, on the same thread: the outer call's
// cells keep their bits, and so do the inner call's.
TEST(rotd, computed_again_inside_the_angle_callback) {
  const auto x = record_of(71, 1500), y = record_of(72, 1500);
  const auto u = record_of(73, 3000), v = record_of(74, 2600);
  std::vector<double> periods;
  for (int k = 0; k < 40; ++k) periods.push_back(0.05 * std::pow(100.0, k / 39.0));
  const std::vector<double> dampings = {0.05}, pct = {0, 50, 100};
  const auto request_of = [&](const component_pair& pair) {
    rotd_request req;
    req.pairs = std::span(&pair, 1);
    req.periods = periods;
    req.dampings = dampings;
    req.percentiles = pct;
    req.threads = 1;
    return req;
  };
  component_pair outer, inner;
  outer.x = {nullptr, static_cast<int>(x.size()), 0.01, x.data()};
  outer.y = {nullptr, static_cast<int>(y.size()), 0.01, y.data()};
  inner.x = {nullptr, static_cast<int>(u.size()), 0.01, u.data()};
  inner.y = {nullptr, static_cast<int>(v.size()), 0.01, v.data()};
  const rotd_result want_outer = compute_rotd(request_of(outer));
  const rotd_result want_inner = compute_rotd(request_of(inner));
  ASSERT_TRUE(want_outer.ok() && want_inner.ok());
  std::vector<rotd_result> inside;
  rotd_request req = request_of(outer);
  req.angle_peaks = [&](int, int, int, const double*) {
    inside.push_back(compute_rotd(request_of(inner)));
  };
  const rotd_result got = compute_rotd(req);
  ASSERT_TRUE(got.ok()) << got.error;
  ASSERT_EQ(inside.size(), periods.size());
  const auto same = [](const rotd_table& a, const rotd_table& b) {
    for (std::size_t i = 0; i < a.rotd.size(); ++i) {
      if (!same_bits("rotd", a.rotd[i], b.rotd[i])) return false;
    }
    for (std::size_t i = 0; i < a.angle_min.size(); ++i) {
      if (!same_bits("angle", a.angle_min[i], b.angle_min[i]) ||
          !same_bits("angle", a.angle_max[i], b.angle_max[i])) {
        return false;
      }
    }
    return a.rotd.size() == b.rotd.size();
  };
  EXPECT_TRUE(same(want_outer.values, got.values));
  for (std::size_t k = 0; k < inside.size(); ++k) {
    EXPECT_TRUE(same(want_inner.values, inside[k].values)) << "inner call " << k;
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

std::string path_name(const ::testing::TestParamInfo<isa>& info) { return isa_name(info.param); }

class rotd_on_path : public ::testing::TestWithParam<isa> {
 protected:
  void SetUp() override {
    if (!isa_available(GetParam())) {
      GTEST_SKIP() << "this processor lacks " << isa_name(GetParam());
    }
  }
};

// Checks every cell of the pair (x, y) at 0.01 s against the brute force over the histories of its
// two oscillators, and against the bits of the baseline path.
void expect_brute_force(const std::vector<double>& x, const std::vector<double>& y,
                        const std::vector<double>& periods, double tail, isa path) {
  const std::vector<double> dampings = {0.02, 0.1}, pct = {0, 50, 84, 100};
  for (const precision mode : {precision::double_precision, precision::single}) {
    SCOPED_TRACE(mode == precision::single ? "single" : "double");
    component_pair pair;
    pair.x = {nullptr, static_cast<int>(x.size()), 0.01, x.data()};
    pair.y = {nullptr, static_cast<int>(y.size()), 0.01, y.data()};
    rotd_request req;
    req.pairs = std::span(&pair, 1);
    req.periods = periods;
    req.dampings = dampings;
    req.percentiles = pct;
    req.mode = mode;
    req.tail = tail;
    req.threads = 2;
    req.path = path;
    const rotd_result got = compute_rotd(req);
    ASSERT_TRUE(got.ok()) << got.error;
    req.path = isa::sse2;
    const rotd_result base = compute_rotd(req);
    for (std::size_t i = 0; i < got.values.rotd.size(); ++i) {
      ASSERT_TRUE(same_bits("rotd", base.values.rotd[i], got.values.rotd[i])) << i;
    }
    for (std::size_t i = 0; i < got.values.angle_min.size(); ++i) {
      ASSERT_TRUE(same_bits("angle", base.values.angle_min[i], got.values.angle_min[i])) << i;
      ASSERT_TRUE(same_bits("angle", base.values.angle_max[i], got.values.angle_max[i])) << i;
    }

    // The shorter component padded with zeros, as the engine pads it.
    std::vector<double> px = x, py = y;
    px.resize(std::max(x.size(), y.size()), 0.0);
    py.resize(px.size(), 0.0);
    const record rx{nullptr, static_cast<int>(px.size()), 0.01, px.data()};
    const record ry{nullptr, static_cast<int>(py.size()), 0.01, py.data()};
    const bool single = mode == precision::single;
    for (int d = 0; d < 2; ++d) {
      for (int k = 0; k < static_cast<int>(periods.size()); ++k) {
        const double h = dampings[static_cast<std::size_t>(d)];
        const double t = periods[static_cast<std::size_t>(k)];
        SCOPED_TRACE(::testing::Message() << "damping " << h << ", period " << t);
        const histories hx = history(rx, t, h, mode, start::legacy, tail);
        const histories hy = history(ry, t, h, mode, start::legacy, tail);
        std::vector<double> peaks =
            t == 0 ? brute_force(hx.acc, hy.acc) : brute_force(hx.dis, hy.dis);
        if (single) {
          for (double& v : peaks) v = static_cast<float>(v);
        }
        std::vector<double> sorted = peaks;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t at = got.values.at(0, d, k);
        // Each peak within 4 units in the last place of the brute force's; so each percentile,
        // and ω² times it, within a few more; under the single rule, within one single's unit.
        const double tol = single ? 0x1p-22 : 16 * 0x1p-52;
        for (std::size_t q = 0; q < pct.size(); ++q) {
          double want = percentile(sorted, pct[q]);
          if (t != 0) {
            const double w = single ? static_cast<double>(response::omega_of(static_cast<float>(t)))
                                    : 2 * 3.14159265358979323846 / t;
            want *= w * w;
          }
          const double value = got.values.rotd[at * pct.size() + q];
          EXPECT_NEAR(value, want, tol * std::fabs(want)) << "percentile " << pct[q];
        }
        // The angles reach the smallest and the largest peak, to within the same tolerance.
        const auto lo = static_cast<std::size_t>(got.values.angle_min[at]);
        const auto hi = static_cast<std::size_t>(got.values.angle_max[at]);
        EXPECT_LE(peaks[lo], sorted.front() * (1 + tol) + 1e-300);
        EXPECT_GE(peaks[hi], sorted.back() * (1 - tol));
      }
    }
  }
}

// A grid that fills no whole block, from the ground's own motion to periods far longer than the
// record (whose trajectories are thin), a shorter second component, a tail, both arithmetics.
TEST_P(rotd_on_path, equals_the_brute_force_over_the_histories) {
  std::vector<double> periods = {0.0};
  for (int k = 0; k < 36; ++k) periods.push_back(0.05 * std::pow(600.0, k / 35.0));
  expect_brute_force(record_of(31, 2500), record_of(32, 2100), periods, 1.0, GetParam());
}

// Records of one and two samples, and lengths that end a tile of the kernel's second pass
// exactly, one sample before and one after.
TEST_P(rotd_on_path, short_records_and_tile_ends) {
  const std::vector<double> periods = {0.0, 0.1, 1.0, 8.0};
  for (const int n : {1, 2, 256, 257, 258, 1025}) {
    SCOPED_TRACE(n);
    expect_brute_force(record_of(41, n), record_of(42, n), periods, 0.0, GetParam());
  }
}

// A NaN sample, in either component, first, inside or last, makes every cell of the pair NaN:
// the ground's own motion and every oscillator, its RotDnn and its angles.
TEST_P(rotd_on_path, nan_sample_gives_nan) {
  const std::vector<double> periods = {0.0, 0.1, 1.0, 8.0}, dampings = {0.05}, pct = {0, 50, 100};
  const auto x = record_of(51, 1500), y = record_of(52, 1500);
  for (const precision mode : {precision::double_precision, precision::single}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{700}, std::size_t{1499}}) {
      for (const bool in_x : {true, false}) {
        SCOPED_TRACE(::testing::Message() << (mode == precision::single ? "single" : "double")
                                          << ", sample " << at << (in_x ? " of x" : " of y"));
        std::vector<double> px = x, py = y;
        (in_x ? px : py)[at] = std::nan("");
        component_pair pair;
        pair.x = {nullptr, static_cast<int>(px.size()), 0.01, px.data()};
        pair.y = {nullptr, static_cast<int>(py.size()), 0.01, py.data()};
        rotd_request req;
        req.pairs = std::span(&pair, 1);
        req.periods = periods;
        req.dampings = dampings;
        req.percentiles = pct;
        req.mode = mode;
        req.threads = 2;
        req.path = GetParam();
        const rotd_result got = compute_rotd(req);
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(got.values.rotd.size(), periods.size() * pct.size());
        for (std::size_t i = 0; i < got.values.rotd.size(); ++i) {
          EXPECT_TRUE(std::isnan(got.values.rotd[i])) << "cell " << i << ": " << got.values.rotd[i];
        }
        for (std::size_t i = 0; i < got.values.angle_min.size(); ++i) {
          EXPECT_TRUE(std::isnan(got.values.angle_min[i])) << i;
          EXPECT_TRUE(std::isnan(got.values.angle_max[i])) << i;
        }
      }
    }
  }
}

// Grids that leave most lanes of a block empty (a single period, part of a vector, a vector and
// one more, a block and one more, the ground among them), at several thread counts, with the
// coefficients computed or kept in a plan: each cell has the bits of the same period computed
// inside full blocks.
TEST_P(rotd_on_path, short_grids_equal_the_same_periods_in_full_blocks) {
  std::vector<double> full;
  for (int k = 0; k < 64; ++k) full.push_back(k == 5 ? 0.0 : 0.03 * std::pow(300.0, k / 63.0));
  const std::vector<double> x = record_of(61, 1800), y = record_of(62, 1500);
  const std::vector<double> dampings = {0.05, 0.2}, pct = {0, 50, 84.1, 100};
  component_pair pair;
  pair.x = {nullptr, static_cast<int>(x.size()), 0.01, x.data()};
  pair.y = {nullptr, static_cast<int>(y.size()), 0.01, y.data()};
  const struct { int first, count; } grids[] = {{40, 1}, {0, 7}, {3, 9}, {20, 17}, {30, 33}};
  for (const precision mode : {precision::double_precision, precision::single}) {
    rotd_request req;
    req.pairs = std::span(&pair, 1);
    req.dampings = dampings;
    req.percentiles = pct;
    req.mode = mode;
    req.threads = 1;
    req.path = GetParam();
    req.periods = full;
    const rotd_result whole = compute_rotd(req);
    ASSERT_TRUE(whole.ok()) << whole.error;
    coefficient_plan plan;
    for (const auto& g : grids) {
      const std::span<const double> periods(full.data() + g.first,
                                            static_cast<std::size_t>(g.count));
      for (const int threads : {1, 3, 8}) {
        for (const bool keep : {false, true, true}) {
          SCOPED_TRACE(::testing::Message()
                       << (mode == precision::single ? "single" : "double") << ", periods "
                       << g.first << " to " << g.first + g.count - 1 << ", threads " << threads
                       << (keep ? ", plan" : ""));
          req.periods = periods;
          req.threads = threads;
          req.plan = keep ? &plan : nullptr;
          const rotd_result got = compute_rotd(req);
          ASSERT_TRUE(got.ok()) << got.error;
          for (int d = 0; d < 2; ++d) {
            for (int k = 0; k < g.count; ++k) {
              const std::size_t at = got.values.at(0, d, k);
              const std::size_t in_full = whole.values.at(0, d, g.first + k);
              for (std::size_t q = 0; q < pct.size(); ++q) {
                ASSERT_TRUE(same_bits("rotd", whole.values.rotd[in_full * pct.size() + q],
                                      got.values.rotd[at * pct.size() + q]));
              }
              ASSERT_TRUE(
                  same_bits("angle", whole.values.angle_min[in_full], got.values.angle_min[at]));
              ASSERT_TRUE(
                  same_bits("angle", whole.values.angle_max[in_full], got.values.angle_max[at]));
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(paths, rotd_on_path, ::testing::ValuesIn(every_isa()), path_name);

// The percentiles from a partial selection of the 180 peaks: the bits of percentile() over them
// sorted, with ties, both zeros, a NaN, and more percentiles than the selection's own room.
TEST(rotd_percentiles, selection_equals_the_sorted_peaks) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  struct peaks_case {
    const char* what;
    std::function<double(int)> at;
  };
  const peaks_case cases[] = {
      {"distinct", [&](int) { return u(gen); }},
      {"few values, many ties", [&](int a) { return 1.0 + (a * 7 % 5); }},
      {"all equal", [](int) { return 3.5; }},
      {"zeros of both signs", [](int a) { return a % 3 == 0 ? (a % 2 ? -0.0 : 0.0) : a * 0.1; }},
      {"a NaN", [&](int a) { return a == 77 ? std::nan("") : u(gen); }},
      // Peaks that rise once to their largest and fall back, as most hulls' do, which are read
      // as two sorted runs: from any angle, with ties, plateaus and a plateau across angle 0.
      {"one rise and fall, symmetric",
       [](int a) { return 2.0 + std::cos(2 * std::numbers::pi * (a - 37) / 180.0); }},
      {"one rise and fall, steep and distinct",
       [](int a) { return a < 150 ? 1.0 + a * 0x1p-8 : 1.6 - (a - 150) * 0x1p-6; }},
      {"plateaus, the largest across angle 0",
       [](int a) { return std::min(4.0, 1.0 + std::floor(std::abs(a - 95) / 9.0)); }},
      {"the smallest at the last angle", [](int a) { return 3.0 - std::abs(a - 60) / 200.0; }},
      {"two rises and falls", [](int a) { return 2.0 + std::sin(4 * std::numbers::pi * a / 180); }},
      {"one rise and fall with one dip", [](int a) { return a == 20 ? 1.5 : 1.0 + a * 0.01; }},
  };
  const std::vector<std::vector<double>> percentile_sets = {
      {0, 50, 100}, {84.1, 16, 50, 50, 0.3}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}};
  for (const peaks_case& c : cases) {
    double peaks[rotation_angles];
    for (int a = 0; a < rotation_angles; ++a) peaks[a] = c.at(a);
    std::vector<double> sorted(peaks, peaks + rotation_angles);
    std::sort(sorted.begin(), sorted.end());
    for (const std::vector<double>& nn : percentile_sets) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << nn.size() << " percentiles");
      std::vector<double> got(nn.size());
      percentiles_of(peaks, nn, got.data());
      for (std::size_t q = 0; q < nn.size(); ++q) {
        EXPECT_TRUE(same_bits("percentile", percentile(sorted, nn[q]), got[q])) << nn[q];
      }
    }
  }
}

}  // namespace
}  // namespace spectra::engine::test
