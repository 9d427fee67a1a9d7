// Ground-motion measures against plain loops and closed forms (a sine's Arias intensity and CAV,
// a boxcar's durations), their refusals, RotDnn of the ground motion against every angle at every
// sample, GMRotD50 / GMRotI50 against rotated records, and 1 against N threads.
#include "engine/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compare.h"

namespace spectra::engine::test {
namespace {

constexpr double pi = 3.141592653589793;
// Standard gravity in m/s², used to turn g into SI and in the Arias factor π / (2 g); the engine's
// results must agree with it to the last bits that the 1e-11 and 1e-12 tolerances allow.
constexpr double g = 9.80665;

// Wraps a double vector as a record with no single-precision pointer; the record keeps only
// a.data(), so the vector must outlive every use of the record.
record of(const std::vector<double>& a, double dt) {
  return {nullptr, static_cast<int>(a.size()), dt, a.data()};
}

// Seeded normal samples, so the same seed gives the same record within a run. The envelope exp(-3
// i / n) · sin(π i / n) is 0 at the first sample and falls back near 0 at the end; at i = n / 2 it
// is exp(-1.5) ≈ 0.22.
std::vector<double> noise(int n, unsigned seed, double scale = 1.0) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, scale);
  std::vector<double> a(static_cast<std::size_t>(n));
  // A decaying envelope, so that the Husid curve has a shape.
  for (int i = 0; i < n; ++i) {
    a[static_cast<std::size_t>(i)] = d(gen) * std::exp(-3.0 * i / n) * std::sin(pi * i / n);
  }
  return a;
}

// Asks for every measure kind of one record, in the order of measure_kinds. value() then reads the
// result by the measure's enumerator, so these tests rely on that order and the enumerators lining
// up. A refusal is only a nonfatal failure here, and the values come back as they are.
std::vector<double> measure_all(const record& rec, std::optional<base::unit> unit,
                                int threads = 1) {
  std::vector<measure> names;
  for (const measure_kind& k : measure_kinds) names.push_back(k.id);
  measures_request req;
  req.records = {&rec, 1};
  req.names = names;
  req.unit = unit;
  req.threads = threads;
  const measures_result r = compute_measures(req);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.values.values;
}

double value(const std::vector<double>& all, measure m) { return all[static_cast<std::size_t>(m)]; }

// The plain computation: every cumulative integral stored, then its peak or its crossing found by
// scanning, in SI units throughout.
struct plain {
  // All in SI: peaks in m/s², m/s and m, Arias intensity in m/s, CAVs in m/s, durations in
  // seconds.
  double pga = 0, pgv = 0, pgd = 0, ia = 0, cav = 0, cav5 = 0, cavstd = 0;
  double d5_75 = 0, d5_95 = 0, d20_80 = 0;
};

// Needs at least one sample, since the totals are read from index n - 1. Velocity, displacement
// and the integral of a² are trapezoidal running sums from rest, each stored in full so the peaks
// and crossings below can be found by a separate scan.
plain plain_measures(const std::vector<double>& a_in, double dt, double to_si) {
  const std::size_t n = a_in.size();
  std::vector<double> a(n), v(n, 0.0), d(n, 0.0), e(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) a[i] = a_in[i] * to_si;
  for (std::size_t i = 1; i < n; ++i) {
    v[i] = v[i - 1] + (a[i - 1] + a[i]) / 2 * dt;
    d[i] = d[i - 1] + (v[i - 1] + v[i]) / 2 * dt;
    e[i] = e[i - 1] + (a[i - 1] * a[i - 1] + a[i] * a[i]) / 2 * dt;
  }
  plain p;
  for (std::size_t i = 0; i < n; ++i) {
    p.pga = std::max(p.pga, std::fabs(a[i]));
    p.pgv = std::max(p.pgv, std::fabs(v[i]));
    p.pgd = std::max(p.pgd, std::fabs(d[i]));
  }
  p.ia = pi / (2 * g) * e[n - 1];
  // Finds the first segment whose cumulative a² reaches the level and interpolates linearly inside
  // it. For example, with e[i-1] = 0.04 E, e[i] = 0.06 E and level 0.05, the crossing is (i - 1)
  // dt + dt / 2. If no sample reaches the level, it returns the record's end.
  auto time_at = [&](double level) {
    const double target = level * e[n - 1];
    for (std::size_t i = 1; i < n; ++i) {
      if (e[i] >= target) return (i - 1) * dt + dt * (target - e[i - 1]) / (e[i] - e[i - 1]);
    }
    return (n - 1) * dt;
  };
  p.d5_75 = time_at(0.75) - time_at(0.05);
  p.d5_95 = time_at(0.95) - time_at(0.05);
  p.d20_80 = time_at(0.80) - time_at(0.20);
  // CAVSTD window by window, as EPRI sums it: the segments that start in second w.
  std::vector<double> window_cav, window_peak;
  // Each segment i..i+1 goes to the whole second in which it starts. The 1e-9 keeps a time that
  // rounds just under a whole second inside that second. CAV5 drops each sample below 0.05 m/s²
  // from its half of the trapezoid.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double m0 = std::fabs(a[i]), m1 = std::fabs(a[i + 1]);
    p.cav += (m0 + m1) / 2 * dt;
    p.cav5 += ((m0 >= 0.05 ? m0 : 0) + (m1 >= 0.05 ? m1 : 0)) / 2 * dt;
    const auto w = static_cast<std::size_t>(std::floor(i * dt + 1e-9));
    // Both window vectors are grown together so that the later loops can index either by the same
    // w.
    if (w >= window_cav.size()) window_cav.resize(w + 1, 0.0), window_peak.resize(w + 1, 0.0);
    window_cav[w] += (m0 + m1) / 2 * dt;
  }
  // Peaks go by the sample's own second, so the last sample can open a window that has a peak but
  // no segments; its CAV is then 0 and adds nothing.
  for (std::size_t i = 0; i < n; ++i) {
    const auto w = static_cast<std::size_t>(std::floor(i * dt + 1e-9));
    if (w >= window_peak.size()) window_peak.resize(w + 1, 0.0), window_cav.resize(w + 1, 0.0);
    window_peak[w] = std::max(window_peak[w], std::fabs(a[i]));
  }
  for (std::size_t w = 0; w < window_cav.size(); ++w) {
    // 0.025 g in m/s². A window's CAV counts only when its peak reaches this value, and the
    // comparison includes equality.
    if (window_peak[w] >= 0.025 * g) p.cavstd += window_cav[w];
  }
  return p;
}

// Relative tolerance. The 1e-300 floor turns an expected 0 into an almost exact comparison instead
// of one that always passes.
void expect_near_relative(double expected, double actual, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::max(std::fabs(expected), 1e-300)) << what;
}

TEST(measures, against_plain_loops_in_every_unit) {
  struct unit_case {
    base::unit unit;
    double to_si;
    double scale;  // of the noise, so that CAV5 and CAVSTD thresholds bite
  };
  // Each scale is about 0.5 m/s² in SI (0.05 g ≈ 0.49, 50 cm/s² = 0.5, 500 mm/s² = 0.5). So the
  // same noise crosses both the 0.05 m/s² CAV5 floor and the 0.245 m/s² CAVSTD peak threshold in
  // every unit.
  const unit_case cases[] = {{base::unit::g, g, 0.05},
                             {base::unit::m_s2, 1.0, 0.5},
                             {base::unit::cm_s2, 0.01, 50.0},
                             {base::unit::gal, 0.01, 50.0},
                             {base::unit::mm_s2, 0.001, 500.0}};
  for (const double dt : {0.005, 0.01, 0.003}) {
    for (const unit_case& c : cases) {
      SCOPED_TRACE(std::string(base::unit_name(c.unit)) + " dt " + std::to_string(dt));
      // The same seed for every unit, so only the scale and the conversion differ between cases.
      const std::vector<double> a = noise(4000, 7, c.scale);
      const std::vector<double> m = measure_all(of(a, dt), c.unit);
      const plain p = plain_measures(a, dt, c.to_si);
      const double tol = 1e-11;
      // Peaks and integrals in the record's unit (·s, ·s²), Arias intensity in m/s.
      expect_near_relative(p.pga, value(m, measure::pga) * c.to_si, tol, "pga");
      expect_near_relative(p.pgv, value(m, measure::pgv) * c.to_si, tol, "pgv");
      expect_near_relative(p.pgd, value(m, measure::pgd) * c.to_si, tol, "pgd");
      expect_near_relative(p.ia, value(m, measure::ia), tol, "ia");
      expect_near_relative(p.cav, value(m, measure::cav) * c.to_si, tol, "cav");
      expect_near_relative(p.cav5, value(m, measure::cav5) * c.to_si, tol, "cav5");
      expect_near_relative(p.cavstd, value(m, measure::cavstd) * c.to_si, tol, "cavstd");
      // These four checks show that both thresholds dropped some of the record but not all of it;
      // otherwise the CAV5 and CAVSTD comparisons above would test nothing beyond CAV.
      EXPECT_GT(p.cav5, 0.0);
      EXPECT_LT(p.cav5, p.cav);
      EXPECT_GT(p.cavstd, 0.0);
      EXPECT_LT(p.cavstd, p.cav);
      expect_near_relative(p.d5_75, value(m, measure::d5_75), 1e-9, "d5_75");
      expect_near_relative(p.d5_95, value(m, measure::d5_95), 1e-9, "d5_95");
      expect_near_relative(p.d20_80, value(m, measure::d20_80), 1e-9, "d20_80");
    }
  }
}

TEST(measures, sine_arias_intensity_and_cav_in_closed_form) {
  // A sin(2 pi f t) over whole cycles: the trapezoidal rule integrates sin² exactly, |sin| to
  // O(dt²).
  const double dt = 0.001, f = 2.0, seconds = 10.0;
  // 10 s at dt 0.001 gives 10001 samples, the end sample included, so the 2 Hz sine covers exactly
  // 20 whole cycles.
  const int n = static_cast<int>(seconds / dt) + 1;
  struct amplitude_case {
    base::unit unit;
    double amplitude, to_si;
  };
  for (const amplitude_case& c :
       {amplitude_case{base::unit::g, 0.3, g}, amplitude_case{base::unit::cm_s2, 250.0, 0.01}}) {
    SCOPED_TRACE(base::unit_name(c.unit));
    std::vector<double> a(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      a[static_cast<std::size_t>(i)] = c.amplitude * std::sin(2 * pi * f * i * dt);
    const std::vector<double> m = measure_all(of(a, dt), c.unit);
    const double a_si = c.amplitude * c.to_si;
    // The mean of sin² is 1/2. For 0.3 g: a_si ≈ 2.942 m/s², so π / (2 g) · 8.655 · 5 ≈ 6.93 m/s.
    expect_near_relative(pi / (2 * g) * a_si * a_si * seconds / 2, value(m, measure::ia), 1e-12,
                         "ia");
    // The trapezoidal rule misses (2 pi f dt)² / 12 of each arch of |sin|.
    expect_near_relative(c.amplitude * seconds * 2 / pi, value(m, measure::cav), 5e-5, "cav");
    // Every 1-s window peaks at the amplitude, above 0.025 g; summed window by window.
    expect_near_relative(value(m, measure::cav), value(m, measure::cavstd), 1e-13, "cavstd");
    // The sine at or above 5 cm/s2 is the part with |sin| >= 5 / A: 2 cos(asin(5 / A)) / pi.
    const double ratio = 0.05 / a_si;
    const double cav5 = c.amplitude * seconds * 2 * std::cos(std::asin(ratio)) / pi;
    expect_near_relative(cav5, value(m, measure::cav5), 2e-3, "cav5");
    expect_near_relative(c.amplitude, value(m, measure::pga), 1e-12, "pga");
    // Velocity from rest: A / (2 pi f) (1 - cos), peaking at twice that.
    expect_near_relative(2 * c.amplitude / (2 * pi * f), value(m, measure::pgv), 5e-5, "pgv");
  }
}

TEST(measures, cavstd_counts_only_windows_above_0_025_g) {
  // 5 s at 0.03 g, then 5 s at 0.02 g: only the first five windows count.
  const double dt = 0.005;
  // 2001 samples at 0.005 s give 10 s. The 1 Hz sine puts exactly one cycle in each second. Sample
  // 1000, the first at 0.02 g, falls at t = 5 s, where the sine is 0, so the segment that ends
  // there adds nothing either way.
  const int n = 2001;
  std::vector<double> a(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double amplitude = i < 1000 ? 0.03 : 0.02;
    a[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * pi * i * dt);
  }
  const std::vector<double> m = measure_all(of(a, dt), base::unit::g);
  // 0.03 g sine over 5 s of whole cycles: 0.03 · 5 · 2 / π ≈ 0.0955 g·s. CAV adds the 0.02 g half,
  // so (0.03 + 0.02) · 5 · 2 / π ≈ 0.159.
  expect_near_relative(0.03 * 5 * 2 / pi, value(m, measure::cavstd), 1e-4, "cavstd");
  expect_near_relative(0.05 * 5 * 2 / pi, value(m, measure::cav), 1e-4, "cav");
}

TEST(measures, boxcar_durations_in_closed_form) {
  // A constant from sample s to e between zeros: the Husid curve rises linearly but for half a
  // step at each end, so every crossing inside is exact: D = (p2 - p1) (e - s + 1) dt.
  struct boxcar_case {
    int s, e;
    double dt;
  };
  for (const boxcar_case& c :
       {boxcar_case{100, 899, 0.01}, boxcar_case{1, 10000, 0.005}, boxcar_case{37, 1036, 0.02}}) {
    SCOPED_TRACE(std::to_string(c.s) + ".." + std::to_string(c.e));
    // Zeros before s and 50 zeros after e. The sign of -2.5 does not matter, since only a² enters
    // the Husid curve.
    std::vector<double> a(static_cast<std::size_t>(c.e + 50), 0.0);
    for (int i = c.s; i <= c.e; ++i) a[static_cast<std::size_t>(i)] = -2.5;
    const std::vector<double> m = measure_all(of(a, c.dt), base::unit::m_s2);
    // For 100..899 at 0.01 s the length is 8 s, so D5-75 = 5.6 s, D5-95 = 7.2 s and D20-80 = 4.8
    // s.
    const double length = (c.e - c.s + 1) * c.dt;
    expect_near_relative(0.70 * length, value(m, measure::d5_75), 1e-9, "d5_75");
    expect_near_relative(0.90 * length, value(m, measure::d5_95), 1e-9, "d5_95");
    expect_near_relative(0.60 * length, value(m, measure::d20_80), 1e-9, "d20_80");
  }
}

TEST(measures, refusals) {
  const std::vector<double> one{1.0}, zeros(100, 0.0), nan{1.0, std::nan(""), 2.0},
      fine = noise(100, 3);
  const measure duration[] = {measure::d5_95};
  const measure peak[] = {measure::pga, measure::cav};
  const measure arias[] = {measure::ia};
  struct refusal_case {
    record rec;
    std::span<const measure> names;
    std::optional<base::unit> unit;
    std::string expected;  // empty: computed
  };
  // Records and samples are named from 1, so the NaN at index 1 is "sample 2". A single sample or
  // all zeros still give peaks and CAV and are refused only for durations. A missing unit refuses
  // Arias intensity but not peaks.
  const refusal_case cases[] = {
      {of(one, 0.01), duration, base::unit::g,
       "record 1: a record of 1 sample is too short for a significant duration"},
      {of(one, 0.01), peak, base::unit::g, ""},
      {of(zeros, 0.01), duration, base::unit::g,
       "record 1: a record of zeros has no significant duration (its Arias intensity is 0)"},
      {of(zeros, 0.01), peak, base::unit::g, ""},
      {of(nan, 0.01), peak, base::unit::g, "record 1: sample 2 is not a finite number"},
      {of(fine, 0.0), peak, base::unit::g, "record 1: a sampling interval must be above 0 s"},
      {of(fine, std::nan("")), peak, base::unit::g,
       "record 1: a sampling interval must be above 0 s"},
      {record{nullptr, 0, 0.01, nullptr}, peak, base::unit::g, "record 1: an empty record"},
      {of(fine, 0.01), arias, std::nullopt, "ia needs the unit of the records"},
      {of(fine, 0.01), peak, std::nullopt, ""},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.expected);
    measures_request req;
    req.records = {&c.rec, 1};
    req.names = c.names;
    req.unit = c.unit;
    const measures_result r = compute_measures(req);
    EXPECT_EQ(c.expected, r.error);
  }
}

TEST(measures, first_sample_not_finite_named_in_single_and_double) {
  // Each kind of value that is not finite, at block edges and at the ends, in records of single
  // and double samples, after the largest finite values and before a second bad sample: the first
  // is named. Subnormal and the largest finite values pass.
  const double inf = std::numeric_limits<double>::infinity();
  // Both NaN signs and both infinities, each placed at every position below.
  const double kinds[] = {std::nan(""), -std::nan(""), inf, -inf};
  const measure peak[] = {measure::pga};
  for (const int n : {1, 7, 511, 512, 513, 1500}) {
    for (const int at : {0, 1, 510, 511, 512, 513, 1023, 1024, n - 1}) {
      // Drops positions that the record does not have; for n = 1 only position 0 remains.
      if (at < 0 || at >= n) continue;
      for (const double kind : kinds) {
        std::vector<double> d(static_cast<std::size_t>(n), 0.0);
        std::vector<float> f(d.size(), 0.0f);
        for (int i = 0; i < n; ++i) {
          // The filler is finite but extreme: the largest values alternate with the smallest
          // subnormals, in opposite signs for the doubles and the floats, and none of them may be
          // refused.
          d[static_cast<std::size_t>(i)] = i % 3 == 0 ? std::numeric_limits<double>::max()
                                                      : -std::numeric_limits<double>::denorm_min();
          f[static_cast<std::size_t>(i)] = i % 3 == 0 ? -std::numeric_limits<float>::max()
                                                      : std::numeric_limits<float>::denorm_min();
        }
        d[static_cast<std::size_t>(at)] = kind;
        f[static_cast<std::size_t>(at)] = static_cast<float>(kind);
        // A second bad sample of a different kind, 600 samples later, checks that only the first
        // is named.
        if (at + 600 < n) {
          d[static_cast<std::size_t>(at + 600)] = std::nan("");
          f[static_cast<std::size_t>(at + 600)] = -inf;
        }
        // The same positions in a double record and a single-precision record (double pointer
        // null), so both sample readers are checked.
        const record records[] = {of(d, 0.01), record{f.data(), n, 0.01, nullptr}};
        for (const record& rec : records) {
          SCOPED_TRACE("n " + std::to_string(n) + " at " + std::to_string(at) + " value " +
                       std::to_string(kind) + (rec.ddy != nullptr ? " single" : " double"));
          measures_request req;
          req.records = {&rec, 1};
          req.names = peak;
          EXPECT_EQ("record 1: sample " + std::to_string(at + 1) + " is not a finite number",
                    compute_measures(req).error);
        }
      }
    }
    // A record made only of the largest finite double is not refused, even though its integrals
    // can exceed the double range.
    std::vector<double> fine(static_cast<std::size_t>(n), std::numeric_limits<double>::max());
    const record rec = of(fine, 0.01);
    measures_request req;
    req.records = {&rec, 1};
    req.names = peak;
    EXPECT_EQ("", compute_measures(req).error) << n;
  }
}

TEST(measures, one_and_many_threads_bit_for_bit) {
  std::vector<std::vector<double>> samples;
  std::vector<record> records;
  // 37 records of 500 to 3992 samples, so records of many lengths are shared out among the
  // threads.
  for (int r = 0; r < 37; ++r)
    samples.push_back(noise(500 + 97 * r, 100u + static_cast<unsigned>(r)));
  for (const auto& s : samples) records.push_back(of(s, 0.01));
  // Single-precision samples too.
  const std::vector<float> singles = synthetic(3000, 5);
  // The single-precision record goes through the float reader under the same thread counts.
  records.push_back({singles.data(), 3000, 0.005, nullptr});
  std::vector<measure> names;
  for (const measure_kind& k : measure_kinds) names.push_back(k.id);
  measures_request req;
  req.records = records;
  req.names = names;
  req.unit = base::unit::m_s2;
  req.threads = 1;
  const measures_result one = compute_measures(req);
  ASSERT_TRUE(one.ok()) << one.error;
  for (const int threads : {2, 5, 16}) {
    req.threads = threads;
    const measures_result many = compute_measures(req);
    ASSERT_TRUE(many.ok());
    ASSERT_EQ(one.values.values.size(), many.values.values.size());
    for (std::size_t i = 0; i < one.values.values.size(); ++i) {
      // same_bits requires identical bits, not nearness, for every measure of every record at 2, 5
      // and 16 threads.
      ASSERT_TRUE(same_bits("measure", one.values.values[i], many.values.values[i])) << i;
    }
  }
}

// The measures sample by sample, one recurrence step after another, as the engine first computed
// them: the one-pass blocks must give their bits.
std::vector<double> stepwise(const record& rec, double to_si, double cav5, double cavstd) {
  // Widens float samples to double when the record has no double pointer, so both kinds follow one
  // recurrence.
  const auto at = [&](int i) {
    return rec.ddy_double != nullptr ? rec.ddy_double[i] : static_cast<double>(rec.ddy[i]);
  };
  // Written as a negated comparison so that when either side is NaN the new magnitude is taken
  // rather than kept out.
  const auto raise = [](double& peak, double value) {
    const double mag = std::fabs(value);
    if (!(peak >= mag)) peak = mag;
  };
  const int n = rec.nn;
  const double dt = rec.dt, half_dt = 0.5 * dt;
  double pga = 0, pgv = 0, pgd = 0, v = 0, d = 0, energy = 0, cav = 0, cav_5 = 0, cav_std = 0;
  // The first sample opens window 0 with its own magnitude as the peak, before any segment exists.
  long window = 0;
  double window_peak = 0, window_cav = 0;
  std::vector<double> husid(static_cast<std::size_t>(n), 0.0);
  double a0 = at(0);
  raise(pga, a0);
  window_peak = std::fabs(a0);
  for (int i = 1; i < n; ++i) {
    const double a1 = at(i);
    raise(pga, a1);
    // The new velocity is formed before displacement is updated, because displacement's trapezoid
    // needs both the old v and the new v1.
    const double v1 = v + half_dt * (a0 + a1);
    d = d + half_dt * (v + v1);
    v = v1;
    raise(pgv, v);
    raise(pgd, d);
    energy = energy + half_dt * (a0 * a0 + a1 * a1);
    // husid[0] stays 0. Each step adds a term that is never negative, so the curve never
    // decreases, which is what lower_bound needs.
    husid[static_cast<std::size_t>(i)] = energy;
    const double m0 = std::fabs(a0), m1 = std::fabs(a1);
    const double segment = half_dt * (m0 + m1);
    cav = cav + segment;
    cav_5 = cav_5 + half_dt * ((m0 >= cav5 ? m0 : 0.0) + (m1 >= cav5 ? m1 : 0.0));
    window_cav = window_cav + segment;
    // The segment is added first and the window closed afterwards. So segment i-1..i belongs to
    // the window of its start, while sample i opens the next window's peak, as in plain_measures.
    // With dt above 1 s, seconds that hold no sample are simply skipped.
    const long w = static_cast<long>(std::floor(static_cast<double>(i) * dt + 1e-9));
    if (w != window) {
      if (window_peak >= cavstd) cav_std = cav_std + window_cav;
      window = w;
      window_peak = 0.0;
      window_cav = 0.0;
    }
    window_peak = std::max(window_peak, m1);
    a0 = a1;
  }
  // The last open window is closed here, since the loop closes a window only when the next one
  // begins.
  if (window_peak >= cavstd) cav_std = cav_std + window_cav;
  const auto crossing = [&](double level) {
    const double target = level * husid.back();
    const auto i = static_cast<std::size_t>(std::lower_bound(husid.begin(), husid.end(), target) -
                                            husid.begin());
    // Index 0 comes back only when the target is at most husid[0] = 0, which happens when the
    // total energy is 0.
    if (i == 0) return 0.0;
    // husid[i-1] < target <= husid[i], so the divisor is positive. For example, 0.04 E and 0.06 E
    // with target 0.05 E give (i - 1 + 0.5) dt.
    return (static_cast<double>(i - 1) + (target - husid[i - 1]) / (husid[i] - husid[i - 1])) * dt;
  };
  // In enumerator order (pga, pgv, pgd, ia, the three durations, cav, cav5, cavstd), so the test
  // can index it by the measure. Energy is in the record's unit squared, hence the to_si² factor.
  return {pga,
          pgv,
          pgd,
          pi / (2.0 * g) * (energy * (to_si * to_si)),
          crossing(0.75) - crossing(0.05),
          crossing(0.95) - crossing(0.05),
          crossing(0.80) - crossing(0.20),
          cav,
          cav_5,
          cav_std};
}

TEST(measures, one_pass_bit_for_bit_as_sample_by_sample) {
  struct pass_case {
    int n;
    double dt;
    double scale;  // of the noise in g
    bool single;   // samples in single precision
    double big;    // added to the first half and taken from the second when not 0: overflows
  };
  // Lengths just around 256 and 512 check the ends of blocks. A dt of 0.7, 1.0 and 2.5 s makes
  // one-second windows hold one sample or none. The big offsets push a² past the double range.
  const pass_case cases[] = {
      {1, 0.01, 0.1, false, 0},        {2, 0.01, 0.1, false, 0},
      {3, 0.005, 0.1, true, 0},        {255, 0.005, 0.1, false, 0},
      {256, 0.005, 0.1, false, 0},     {257, 0.005, 0.1, true, 0},
      {513, 0.005, 0.1, false, 0},     {4001, 0.005, 0.05, false, 0},
      {3000, 0.01, 0.05, true, 0},     {2500, 0.02, 0.02, false, 0},
      {2000, 0.003, 0.05, false, 0},   {1000, 0.001, 0.05, true, 0},
      {300, 0.7, 0.05, false, 0},      {200, 1.0, 0.05, false, 0},
      {100, 2.5, 0.05, false, 0},      {600, 0.01, 0.05, false, 1e307},
      {600, 0.01, 0.05, false, 1e308},
  };
  for (const pass_case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " dt " + std::to_string(c.dt) +
                 (c.single ? " single" : "") + (c.big != 0 ? " big" : ""));
    std::vector<double> a = noise(c.n, static_cast<unsigned>(c.n), c.scale);
    for (std::size_t i = 0; c.big != 0 && i < a.size(); ++i)
      a[i] += i < a.size() / 2 ? c.big : -c.big;
    // A few samples exactly on the thresholds of CAV5 and CAVSTD in g.
    if (c.n > 10) a[5] = -0.025, a[9] = 5.0 / 980.665;
    // Floats rounded from the doubles. For single cases both the engine and stepwise read these
    // same rounded values.
    std::vector<float> singles(a.begin(), a.end());
    const record rec = c.single ? record{singles.data(), c.n, c.dt, nullptr} : of(a, c.dt);
    // Thresholds are given in g (5 cm/s² converted, and 0.025), and to_si = g scales the energy
    // for Arias intensity.
    const std::vector<double> expected = stepwise(
        rec, g, 5.0 * base::conversion(base::unit::cm_s2, base::unit::g).acceleration, 0.025);
    // A record of 1 sample has every measure but its durations.
    std::vector<measure> names;
    for (const measure_kind& k : measure_kinds) {
      // Records shorter than duration_samples are asked only for measures that are not durations.
      // got is then indexed by position k in names, while expected is indexed by enumerator.
      if (c.n >= duration_samples || !is_duration(k.id)) names.push_back(k.id);
    }
    measures_request req;
    req.records = {&rec, 1};
    req.names = names;
    req.unit = base::unit::g;
    const measures_result got = compute_measures(req);
    ASSERT_TRUE(got.ok()) << got.error;
    for (std::size_t k = 0; k < names.size(); ++k) {
      EXPECT_TRUE(same_bits(kind_of(names[k]).name.data(),
                            expected[static_cast<std::size_t>(names[k])], got.values.values[k]));
    }
  }
}

TEST(measures, names_round_trip) {
  for (const measure_kind& k : measure_kinds) {
    // Each name maps to its id, and kind_of returns that very table entry, not a copy.
    EXPECT_EQ(k.id, find_measure(k.name));
    EXPECT_EQ(&k, &kind_of(k.id));
  }
  // Lookup is case-sensitive: the upper-case spelling is not a name.
  EXPECT_FALSE(find_measure("PGA"));
  EXPECT_EQ("pga, pgv, pgd, ia, d5_75, d5_95, d20_80, cav, cav5, cavstd", measure_names(", "));
}

// The peaks at every angle of every sample of the ground motion.
std::vector<double> rotated_peaks(const std::vector<double>& x, const std::vector<double>& y) {
  // One peak per angle: |x c + y s| over every sample, with c and s from rotation(a, ...). They
  // are sorted ascending so that percentile() can read them.
  std::vector<double> peaks(rotation_angles, 0.0);
  for (int a = 0; a < rotation_angles; ++a) {
    double c = 0, s = 0;
    rotation(a, c, s);
    for (std::size_t i = 0; i < x.size(); ++i) {
      peaks[static_cast<std::size_t>(a)] =
          std::max(peaks[static_cast<std::size_t>(a)], std::fabs(x[i] * c + y[i] * s));
    }
  }
  std::sort(peaks.begin(), peaks.end());
  return peaks;
}

std::vector<double> integrated(const std::vector<double>& a, double dt) {
  std::vector<double> v(a.size(), 0.0);
  // A trapezoidal running sum from rest, the same rule as plain_measures.
  for (std::size_t i = 1; i < a.size(); ++i) v[i] = v[i - 1] + (a[i - 1] + a[i]) / 2 * dt;
  return v;
}

TEST(measures, ground_rotd_against_every_angle) {
  const double dt = 0.01;
  // The y component shorter: padded with zeros.
  const std::vector<double> x = noise(3000, 11), y = noise(2500, 12, 0.7);
  const component_pair pair{of(x, dt), of(y, dt)};
  // Percentiles out of order; the engine's results are indexed by q in request order.
  const double percentiles[] = {0, 50, 100, 84};
  ground_rotd_request req;
  req.pairs = {&pair, 1};
  req.percentiles = percentiles;
  const ground_rotd_result r = compute_ground_rotd(req);
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<double> gx = x, gy = y;
  // Padding before integrating means y's velocity holds its final value after y ends instead of
  // dropping to 0, and its displacement keeps growing.
  gy.resize(gx.size(), 0.0);
  for (const ground_motion motion :
       {ground_motion::acceleration, ground_motion::velocity, ground_motion::displacement}) {
    SCOPED_TRACE(static_cast<int>(motion));
    const std::vector<double> peaks = rotated_peaks(gx, gy);
    for (int q = 0; q < 4; ++q) {
      expect_near_relative(percentile(peaks, percentiles[q]),
                           r.values.values[r.values.at(0, motion, q)], 1e-13, "rotd");
    }
    // Each pass integrates both components for the next motion: acceleration, then velocity, then
    // displacement.
    gx = integrated(gx, dt);
    gy = integrated(gy, dt);
  }
  // RotD100 of one component alone is its own peak.
  const std::vector<double> zero(x.size(), 0.0);
  const component_pair alone{of(x, dt), of(zero, dt)};
  req.pairs = {&alone, 1};
  const ground_rotd_result a = compute_ground_rotd(req);
  ASSERT_TRUE(a.ok());
  const std::vector<double> m = measure_all(of(x, dt), base::unit::g);
  // percentiles[2] is 100, so index 2 is RotD100. The comparison is exact equality with
  // measure_all's PGA and PGV of x alone.
  EXPECT_EQ(value(m, measure::pga),
            a.values.values[a.values.at(0, ground_motion::acceleration, 2)]);
  EXPECT_EQ(value(m, measure::pgv), a.values.values[a.values.at(0, ground_motion::velocity, 2)]);
}

TEST(measures, ground_rotd_refusals) {
  const std::vector<double> x = noise(100, 1);
  const double percentiles[] = {50};
  const double bad_percentiles[] = {101};
  const component_pair differing{of(x, 0.01), of(x, 0.02)};
  const component_pair fine{of(x, 0.01), of(x, 0.01)};
  ground_rotd_request req;
  req.pairs = {&differing, 1};
  req.percentiles = percentiles;
  // The differing dt is refused first, with the pair named from 1.
  EXPECT_EQ("pair 1: the two components differ in their sampling interval",
            compute_ground_rotd(req).error);
  req.pairs = {&fine, 1};
  req.percentiles = bad_percentiles;
  // 101 is outside the accepted 0..100, so the request is refused.
  EXPECT_EQ("a percentile must be from 0 to 100", compute_ground_rotd(req).error);
}

TEST(measures, pairs_one_and_many_threads_bit_for_bit) {
  std::vector<std::vector<double>> samples;
  for (int r = 0; r < 14; ++r)
    samples.push_back(noise(600 + 53 * r, 300u + static_cast<unsigned>(r)));
  std::vector<component_pair> pairs;
  // Neighbouring records form seven pairs, and each pair's components differ by 53 samples, so
  // padding runs under every thread count.
  for (std::size_t p = 0; p + 1 < samples.size(); p += 2)
    pairs.push_back({of(samples[p], 0.01), of(samples[p + 1], 0.01)});
  const double percentiles[] = {0, 50, 100}, periods[] = {0.1, 1.0}, dampings[] = {0.05};
  ground_rotd_request greq;
  greq.pairs = pairs;
  greq.percentiles = percentiles;
  rotd_request rreq;
  rreq.pairs = pairs;
  rreq.periods = periods;
  rreq.dampings = dampings;
  greq.threads = rreq.threads = 1;
  const ground_rotd_result ground = compute_ground_rotd(greq);
  const gmrot_result gm = compute_gmrot(rreq);
  ASSERT_TRUE(ground.ok() && gm.ok());
  for (const int threads : {3, 8}) {
    greq.threads = rreq.threads = threads;
    const ground_rotd_result g_many = compute_ground_rotd(greq);
    const gmrot_result gm_many = compute_gmrot(rreq);
    ASSERT_TRUE(g_many.ok() && gm_many.ok());
    for (std::size_t i = 0; i < ground.values.values.size(); ++i)
      ASSERT_TRUE(same_bits("rotd", ground.values.values[i], g_many.values.values[i])) << i;
    for (std::size_t i = 0; i < gm.values.gmrotd50.size(); ++i) {
      ASSERT_TRUE(same_bits("gmrotd50", gm.values.gmrotd50[i], gm_many.values.gmrotd50[i])) << i;
      ASSERT_TRUE(same_bits("gmroti50", gm.values.gmroti50[i], gm_many.values.gmroti50[i])) << i;
    }
    // The GMRotI50 angles must match exactly, not only the values.
    EXPECT_EQ(gm.values.angle, gm_many.values.angle);
  }
}

TEST(measures, gmrot_against_rotated_records) {
  const double dt = 0.01;
  const std::vector<double> x = noise(1500, 21), y = noise(1500, 22, 0.6);
  const component_pair pair{of(x, dt), of(y, dt)};
  const double periods[] = {0.0, 0.1, 0.3, 1.0, 2.5};
  const double dampings[] = {0.05};
  rotd_request req;
  req.pairs = {&pair, 1};
  req.periods = periods;
  req.dampings = dampings;
  // Legacy start here and in the spectra request below, so both compute their PSA from the same
  // initial conditions.
  req.initial = start::legacy;
  const gmrot_result r = compute_gmrot(req);
  ASSERT_TRUE(r.ok()) << r.error;

  // PSA of the two components rotated by θ, from the engine's spectra of rotated records.
  std::vector<std::vector<double>> rotated;
  for (int a = 0; a < rotation_angles; ++a) {
    double c = 0, s = 0;
    rotation(a, c, s);
    std::vector<double> v(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) v[i] = x[i] * c + y[i] * s;
    rotated.push_back(std::move(v));
  }
  std::vector<record> records;
  for (const auto& v : rotated) records.push_back(of(v, dt));
  request spectra;
  spectra.records = records;
  spectra.periods = periods;
  spectra.dampings = dampings;
  spectra.mode = precision::double_precision;
  spectra.initial = start::legacy;
  const result psa = compute(spectra);
  ASSERT_TRUE(psa.ok());
  const int nk = 5;
  // The geometric mean at index a pairs the record rotated by angle a with the one at a + 90. This
  // indexes up to 179, so there must be at least 180 rotated records.
  std::vector<std::vector<double>> gm(nk, std::vector<double>(90));
  for (int k = 0; k < nk; ++k) {
    for (int a = 0; a < 90; ++a) {
      gm[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)] = std::sqrt(
          psa.values.psa[psa.values.at(a, 0, k)] * psa.values.psa[psa.values.at(a + 90, 0, k)]);
    }
  }
  std::vector<double> median(nk);
  for (int k = 0; k < nk; ++k) {
    std::vector<double> sorted = gm[static_cast<std::size_t>(k)];
    std::sort(sorted.begin(), sorted.end());
    // 90 values have no single middle, so the median is the mean of the 45th and 46th sorted
    // values.
    median[static_cast<std::size_t>(k)] = (sorted[44] + sorted[45]) / 2;
    expect_near_relative(median[static_cast<std::size_t>(k)],
                         r.values.gmrotd50[r.values.at(0, 0, k)], 1e-9, "gmrotd50");
  }
  int best = 0;
  double best_penalty = INFINITY;
  // GMRotI50's angle minimises the sum, over periods, of (GM / median - 1)². The strict < keeps
  // the first angle on a tie.
  for (int a = 0; a < 90; ++a) {
    double penalty = 0;
    for (int k = 0; k < nk; ++k) {
      penalty += std::pow(gm[static_cast<std::size_t>(k)][static_cast<std::size_t>(a)] /
                                  median[static_cast<std::size_t>(k)] -
                              1,
                          2);
    }
    if (penalty < best_penalty) best = a, best_penalty = penalty;
  }
  EXPECT_EQ(best, r.values.angle[0]);
  for (int k = 0; k < nk; ++k) {
    expect_near_relative(gm[static_cast<std::size_t>(k)][static_cast<std::size_t>(best)],
                         r.values.gmroti50[r.values.at(0, 0, k)], 1e-9, "gmroti50");
    EXPECT_GE(r.values.gmrotd50[r.values.at(0, 0, k)], 0.0);
  }
  // With percentiles, RotD from the same oscillators: compute_rotd's, bit for bit.
  const double percentiles[] = {0, 50, 100};
  // Adding percentiles makes compute_gmrot also return RotD. It must match compute_rotd on the
  // same request bit for bit and must leave GMRotI50 unchanged.
  req.percentiles = percentiles;
  const gmrot_result with_rotd = compute_gmrot(req);
  const rotd_result rotd = compute_rotd(req);
  ASSERT_TRUE(with_rotd.ok() && rotd.ok());
  ASSERT_EQ(rotd.values.rotd.size(), with_rotd.values.rotd.rotd.size());
  for (std::size_t i = 0; i < rotd.values.rotd.size(); ++i) {
    EXPECT_TRUE(same_bits("rotd", rotd.values.rotd[i], with_rotd.values.rotd.rotd[i]));
  }
  EXPECT_EQ(rotd.values.angle_max, with_rotd.values.rotd.angle_max);
  EXPECT_EQ(with_rotd.values.gmroti50, r.values.gmroti50);
}

}  // namespace
}  // namespace spectra::engine::test
