// Tests of spectra-select: the codes' spectra at their corner periods, the closed-form factor
// against a search, suites just above and below the criterion, a database with a known best
// suite, the metadata reader, and the program's files, report and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "black_box.h"
#include "select/meta.h"
#include "select/spectra.h"
#include "select/suite.h"
#include "select/target.h"

namespace spectra::select {
namespace {

using black_box::launch;
using black_box::outcome;
using black_box::scratch;

// Parses a built-in target definition for the tests. A parse failure is recorded as a non-fatal
// failure carrying the parser's message, and a default target is returned, so the calling test
// goes on and fails on its own checks instead of dereferencing an empty result.
target builtin(const std::string& definition) {
  target_result r = builtin_target(definition);
  EXPECT_TRUE(r.t) << definition << ": " << r.error;
  return r.t ? *r.t : target{};
}

// ---------------------------------------------------------------- targets

TEST(select_target, asce7_at_its_corners) {
  // ASCE 7-16 §11.4.6 with SDS = 1.0 g, SD1 = 0.6 g, TL = 8 s: T0 = 0.12 s, TS = 0.6 s.
  struct row {
    double period, design;
  };
  // Each expected value is worked by hand from the piecewise spectrum. At 0.06 s it is 1.0 x (0.4
  // + 0.6 x 0.06 / 0.12) = 0.7, at 1 s it is 0.6 / 1 = 0.6, and at 10 s it is 0.6 x 8 / 100 =
  // 0.048.
  const row rows[] = {
      {0, 0.4},       // 0.4 SDS at T = 0
      {0.06, 0.7},    // SDS (0.4 + 0.6 T / T0) halfway to T0
      {0.12, 1.0},    // T0
      {0.3, 1.0},     // plateau
      {0.6, 1.0},     // TS
      {1.0, 0.6},     // SD1 / T
      {8.0, 0.075},   // TL: SD1 / TL
      {10.0, 0.048},  // SD1 TL / T^2
  };
  const target design = builtin("asce7:SDS=1.0,SD1=0.6,TL=8");
  // The same definition with keys in lower case and the mcer flag. The parser must accept either
  // case, and every value must come out exactly 1.5 times the design value at the same period.
  const target mcer = builtin("asce7:sds=1.0,sd1=0.6,tl=8,mcer");
  EXPECT_EQ(design.unit, "g");
  for (const row& r : rows) {
    SCOPED_TRACE(r.period);
    // A tolerance of 1e-15 on values near 1 leaves room for little more than one rounding, so each
    // formula must be evaluated directly rather than interpolated.
    EXPECT_NEAR(design.at(r.period), r.design, 1e-15);
    EXPECT_NEAR(mcer.at(r.period), 1.5 * r.design, 1e-15);
  }
  // A negative period has no spectral value: the target answers NaN rather than extending the
  // first branch.
  EXPECT_TRUE(std::isnan(design.at(-1)));
  // The corners are the branch points T = 0, T0, TS and TL in ascending order, compared as exact
  // doubles.
  EXPECT_EQ(design.corners(), (std::vector<double>{0, 0.12, 0.6, 8}));
}

TEST(select_target, ec8_tables_at_their_corners) {
  // EN 1998-1:2004 Tables 3.2 and 3.3: S, TB, TC, TD per ground type.
  struct row {
    int type;
    char ground;
    double s, tb, tc, td;
  };
  // Ground type and spectrum type select S, TB, TC and TD. The loop below checks each branch at a
  // point whose value follows from these four numbers alone.
  const row rows[] = {
      {1, 'A', 1.0, 0.15, 0.4, 2.0},   {1, 'B', 1.2, 0.15, 0.5, 2.0},
      {1, 'C', 1.15, 0.20, 0.6, 2.0},  {1, 'D', 1.35, 0.20, 0.8, 2.0},
      {1, 'E', 1.4, 0.15, 0.5, 2.0},   {2, 'A', 1.0, 0.05, 0.25, 1.2},
      {2, 'B', 1.35, 0.05, 0.25, 1.2}, {2, 'C', 1.5, 0.10, 0.25, 1.2},
      {2, 'D', 1.8, 0.10, 0.30, 1.2},  {2, 'E', 1.6, 0.05, 0.25, 1.2},
  };
  for (const row& r : rows) {
    // AG is given in g with its unit attached, so every expected value below is in g.
    const std::string definition =
        "ec8:TYPE=" + std::to_string(r.type) + ",GROUND=" + r.ground + ",AG=0.2g";
    SCOPED_TRACE(definition);
    const target t = builtin(definition);
    // The plateau height is ag S 2.5 with eta = 1 at the default 5 % damping. For ground C, type
    // 1: 0.2 x 1.15 x 2.5 = 0.575.
    const double top = 0.2 * r.s * 2.5;                               // eta = 1 at 5 %
    EXPECT_NEAR(t.at(0), 0.2 * r.s, 1e-15);                           // ag S
    // Halfway to TB the ratio T / TB is 0.5 and 2.5 eta - 1 is 1.5, so the value is ag S x 1.75.
    EXPECT_NEAR(t.at(r.tb / 2), 0.2 * r.s * (1 + 0.5 * 1.5), 1e-15);  // (3.2)
    EXPECT_NEAR(t.at(r.tb), top, 1e-15);                              // (3.3)
    EXPECT_NEAR(t.at(r.tc), top, 1e-15);
    // At TD the descending branch gives top x TC / TD. For ground A, type 1: 0.5 x 0.4 / 2 = 0.1.
    EXPECT_NEAR(t.at(r.td), top * r.tc / r.td, 1e-15);    // (3.4)
    // At 4 s the last branch divides by T squared, 16, which is why the expected value carries TC
    // TD / 16.
    EXPECT_NEAR(t.at(4), top * r.tc * r.td / 16, 1e-15);  // (3.5)
    // Only periods up to 4 s are defined. Past that the target answers NaN, which later makes a
    // range beyond 4 s an error.
    EXPECT_TRUE(std::isnan(t.at(4.5)));                   // beyond 4 s: Annex A
    // XI is given in percent but stored as a fraction, so the default damping reads 0.05.
    EXPECT_EQ(t.damping, 0.05);
  }
  // Type 1, ground C, ag = 0.25 g, by hand: 0.25 x 1.15 x 2.5 = 0.71875 g on the plateau.
  const target c = builtin("ec8:TYPE=1,GROUND=C,AG=0.25g");
  // 0.4 s is TC for ground C, type 1, so the value is still on the plateau.
  EXPECT_NEAR(c.at(0.4), 0.71875, 1e-15);
  // 1.0 s lies between TC = 0.6 s and TD = 2 s: 0.71875 x 0.6 / 1.0 = 0.43125.
  EXPECT_NEAR(c.at(1.0), 0.43125, 1e-15);
  // eta = sqrt(10 / (5 + xi)), at least 0.55 (3.6).
  const target xi10 = builtin("ec8:TYPE=2,GROUND=D,AG=2.5m/s2,XI=10");
  // The unit written after AG becomes the target's unit, with no conversion to g.
  EXPECT_EQ(xi10.unit, "m/s2");
  EXPECT_EQ(xi10.damping, 0.1);
  // 0.2 s lies on the plateau for type 2, ground D (TB 0.1 s, TC 0.3 s). Here eta = sqrt(10 / 15),
  // about 0.816, which is above the 0.55 floor, so the floor does not act.
  EXPECT_NEAR(xi10.at(0.2), 2.5 * 1.8 * std::sqrt(10.0 / 15) * 2.5, 1e-14);
  const target xi30 = builtin("ec8:TYPE=1,GROUND=A,AG=0.3g,XI=30");
  // At XI = 30, sqrt(10 / 35) is about 0.535, below 0.55, so the floor sets eta. 0.3 s lies on the
  // plateau for type 1, ground A.
  EXPECT_NEAR(xi30.at(0.3), 0.3 * 0.55 * 2.5, 1e-15);
}

TEST(select_target, converted_to_the_spectra_unit) {
  target t = builtin("asce7:SDS=1,SD1=0.5,TL=6");
  // 0.3 s is on the plateau, since TS = SD1 / SDS = 0.5 s, so the value is SDS = 1 g. Converted to
  // m/s2 this is the standard gravity, 9.80665.
  ASSERT_TRUE(t.convert("m/s2"));
  EXPECT_NEAR(t.at(0.3), 9.80665, 1e-12);
  // An unknown unit name is refused by returning false.
  EXPECT_FALSE(t.convert("furlongs"));
}

TEST(select_target, bad_builtin_texts_say_what_is_wrong) {
  struct row {
    const char* definition;
    const char* error;
  };
  const row rows[] = {
      {"asce7:SD1=0.6,TL=8", "needs SDS="},
      {"asce7:SDS=1,SD1=0.6,TL=8,SS=2", "'SS' is none of SDS, SD1, TL, mcer"},
      {"asce7:SDS=1,SDS=2,SD1=0.6,TL=8", "SDS given twice"},
      {"asce7:SDS=-1,SD1=0.6,TL=8", "SDS='-1' is no number above 0 and up to 100 g"},
      {"asce7:SDS=1,SD1=0.6,TL=nan", "TL='nan' is no number above 0 and up to 1000 s"},
      {"asce7:SDS=1,SD1=101,TL=2000", "SD1='101' is no number above 0 and up to 100 g"},
      {"ec8:TYPE=1,GROUND=C,AG=1000m/s2", "AG='1000m/s2' is above 100 g"},
      {"asce7:SDS=1,SD1=0.6,TL=8,mcer=2", "mcer takes no value"},
      {"asce7:SDS=0.5,SD1=5,TL=8", "TS = SD1/SDS = 10 s is not below TL"},
      {"ec8:TYPE=3,GROUND=C,AG=0.2g", "TYPE='3' is neither 1 nor 2"},
      {"ec8:TYPE=1,GROUND=F,AG=0.2g", "GROUND='F' is none of A, B, C, D, E"},
      {"ec8:TYPE=1,GROUND=C,AG=0.2", "AG='0.2' needs its unit"},
      {"ec8:TYPE=1,GROUND=C,AG=g", "AG='g' is no number above 0"},
      {"ec8:TYPE=1,GROUND=C,AG=0.2g,XI=100", "XI='100' is no damping in percent"},
      {"ec8:TYPE=1,AG=0.2g", "needs GROUND="},
      {"ec8:TYPE=1,GROUND=C,AG=0.2g,Q=3", "'Q' is none of TYPE, GROUND, AG, XI"},
  };
  // Messages are matched as substrings, so the parser may add context, such as the definition's
  // syntax, around the phrase each row names.
  for (const row& r : rows) {
    SCOPED_TRACE(r.definition);
    const target_result t = builtin_target(r.definition);
    // Every malformed definition must leave the result without a target, not with a partial one.
    EXPECT_FALSE(t.t);
    EXPECT_NE(t.error.find(r.error), std::string::npos) << t.error;
  }
}

// ---------------------------------------------------------------- scaling

TEST(select_scale, closed_form_factor_against_a_search) {
  // A fixed seed and a shift-and-xor generator make the 50 trials the same on every run and every
  // platform.
  std::uint32_t state = 12345;
  const auto uniform = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Dividing a 32-bit state by 2^32 gives a value in [0, 1).
    return static_cast<double>(state) / 4294967296.0;
  };
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    // Between 5 and 34 periods per trial.
    const std::size_t n = 5 + static_cast<std::size_t>(uniform() * 30);
    std::vector<double> v(n), ln_t(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Record values from e^-3 to e^1 against log targets from -1.5 to 0.5. The best factor then
      // ranges widely, so some trials end with the factor held at a limit.
      v[i] = std::exp(4 * uniform() - 3);
      ln_t[i] = 2 * uniform() - 1.5;
    }
    const scale_limits limits{0.25, 4};
    const fit f = fit_spectrum(v.data(), ln_t.data(), n, limits);
    // The misfit is the root mean square of ln(k v) - ln t over all periods. It is convex in ln k,
    // so its unconstrained minimum is ln k = mean(ln t - ln v), and clamping that to the limits
    // gives the constrained minimum the search should find.
    const auto misfit = [&](double k) {
      double s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double d = std::log(k * v[i]) - ln_t[i];
        s += d * d;
      }
      return std::sqrt(s / static_cast<double>(n));
    };
    // A search over ln k from ln 0.25 to ln 4 in steps of 1e-5.
    double best_k = 0, best = INFINITY;
    // A grid over ln k with steps of 1e-5, about 277,000 points between ln 0.25 and ln 4. The
    // 1e-12 slack keeps the upper limit in the grid despite the accumulated additions.
    for (double lk = std::log(0.25); lk <= std::log(4.0) + 1e-12; lk += 1e-5) {
      const double m = misfit(std::exp(lk));
      if (m < best) best = m, best_k = std::exp(lk);
    }
    // The closed form may never lose to the grid, which can only land near the optimum.
    EXPECT_LE(f.misfit, best + 1e-12);
    EXPECT_NEAR(f.misfit, misfit(f.scale), 1e-12);
    // Two grid steps of agreement in ln k: the grid's best point lies within half a step of the
    // true optimum, plus rounding.
    EXPECT_NEAR(std::log(f.scale), std::log(best_k), 2e-5);
    // limited must be set exactly when the factor sits on a limit, and never for an interior
    // optimum.
    EXPECT_EQ(f.limited, f.scale == 0.25 || f.scale == 4);
  }
}

TEST(select_scale, unfittable_spectra_have_no_fit) {
  const double ln_t[] = {0, 0, 0};
  // Each spectrum has a zero, negative, NaN or infinite value, whose logarithm is undefined or
  // infinite. The fit must then report NaN for both scale and misfit rather than a number.
  for (const std::vector<double>& v :
       {std::vector<double>{1, 0, 1}, {1, -1, 1}, {1, NAN, 1}, {1, INFINITY, 1}}) {
    const fit f = fit_spectrum(v.data(), ln_t, 3, {});
    EXPECT_TRUE(std::isnan(f.scale));
    EXPECT_TRUE(std::isnan(f.misfit));
  }
  // An empty spectrum, even with a null pointer, has no fit either.
  EXPECT_TRUE(std::isnan(fit_spectrum(nullptr, ln_t, 0, {}).scale));
}

// ---------------------------------------------------------------- criteria

// A suite of `count` spectra on `periods` whose mean is `mean` at every period.
std::vector<std::vector<double>> suite_with_mean(std::size_t count,
                                                 const std::vector<double>& mean) {
  // Every record starts as a copy of the mean. Paired records at 1.5 and 0.5 times the mean
  // average back to it, and an odd count leaves the last record equal to the mean. For example,
  // count 3 gives 1.5 m, 0.5 m and m.
  std::vector<std::vector<double>> s(count, mean);
  // Spread the records around the mean without moving it: +d and -d in pairs.
  for (std::size_t k = 0; k + 1 < count; k += 2) {
    for (std::size_t j = 0; j < mean.size(); ++j) {
      s[k][j] = mean[j] * 1.5;
      s[k + 1][j] = mean[j] * 0.5;
    }
  }
  return s;
}

// The pointers point into the inner vectors of `s`, so they are valid only while `s` lives and is
// not resized.
std::vector<const double*> rows_of(const std::vector<std::vector<double>>& s) {
  std::vector<const double*> p;
  for (const auto& r : s) p.push_back(r.data());
  return p;
}

TEST(select_criterion, just_above_and_just_below_0_9_of_the_target) {
  const std::vector<double> periods = {0, 0.1, 0.2, 0.5, 1, 2, 3};
  const std::vector<double> target = {0.4, 0.8, 1, 1, 0.6, 0.3, 0.2};
  const period_range range{0.2, 2};
  struct row {
    const char* what;
    criterion code;
    std::size_t count;
    // Only period 1 s (index 4) is moved off the target. 0.9000001 and 0.8999999 bracket the 0.9
    // criterion by 1e-7, far above the rounding of the suite's mean.
    double ratio_at_1s;  // mean / target at 1 s; 1 elsewhere in the range
    double zero;         // mean / target at T = 0
    bool passed;
  };
  // ASCE 7 needs at least 11 records and EN 1998 at least 3. A suite that is too small fails even
  // with a mean on the target, and EN 1998 also fails when the mean at T = 0 falls short of the
  // target there.
  const row rows[] = {
      {"ASCE 7 above", criterion::asce7_16, 11, 0.9000001, 1, true},
      {"ASCE 7 below", criterion::asce7_16, 11, 0.8999999, 1, false},
      {"ASCE 7 10 records", criterion::asce7_16, 10, 1, 1, false},
      {"EN 1998 above", criterion::en1998_1, 3, 0.9000001, 1, true},
      {"EN 1998 below", criterion::en1998_1, 3, 0.8999999, 1, false},
      {"EN 1998 at T = 0 below", criterion::en1998_1, 3, 1, 0.9999999, false},
      {"EN 1998 2 records", criterion::en1998_1, 2, 1, 1, false},
      {"none below", criterion::none, 1, 0.5, 1, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<double> mean = target;
    mean[0] *= r.zero;
    mean[4] *= r.ratio_at_1s;
    // 3 s lies outside the range 0.2 s to 2 s. Halving the mean there must change nothing, and T =
    // 0 is checked only by EN 1998.
    mean[6] *= 0.5;  // beyond the range: never checked
    const auto suite = suite_with_mean(r.count, mean);
    const check_report c = check_suite(r.code, periods, target, rows_of(suite), range);
    EXPECT_EQ(c.passed, r.passed);
    // The list of failing periods depends only on the mean. The too-small suites have none and
    // still fail, so passed and failing are separate results.
    EXPECT_EQ(c.failing.empty(), r.ratio_at_1s >= 0.9);
    if (!c.failing.empty()) {
      // failing holds grid indices, not periods: index 4 is 1 s.
      EXPECT_EQ(c.failing, std::vector<std::size_t>{4});
    }
    // worst_period is checked only when 1 s is below the target. Otherwise it is compared with
    // itself, which leaves it free.
    EXPECT_EQ(c.worst_period, r.ratio_at_1s < 1 ? 1.0 : c.worst_period);
  }
}

TEST(select_criterion, range_ends_computed_from_t1_take_in_the_grid_periods_there) {
  // --t1 0.8: 0.2 x 0.8 is 0.16000000000000003 in double, and the grid says 0.16.
  const std::vector<double> periods = {0.15, 0.16, 1, 1.6, 1.7};
  const std::vector<double> target = {1, 1, 1, 1, 1};
  const std::vector<double> mean = {1, 0.5, 1, 0.5, 1};
  const auto suite = suite_with_mean(11, mean);
  const check_report c = check_suite(criterion::asce7_16, periods, target, rows_of(suite),
                                     period_range{0.2 * 0.8, 2 * 0.8});
  EXPECT_EQ(c.failing, (std::vector<std::size_t>{1, 3}));
}

TEST(select_criterion, suite_factor_lifts_the_mean_to_the_criterion_and_no_further) {
  // One period short by 20 %: the factor is 0.9 / 0.8 = 1.125, within an ulp.
  database db;
  // The records are stored row-major in one array: record k's value at grid index j is values[k *
  // 5 + j].
  db.periods = {0, 0.2, 0.5, 1, 2};
  const std::vector<double> target = {0.5, 1, 1, 0.6, 0.3};
  for (int k = 0; k < 11; ++k) {
    std::vector<double> v = target;
    // All 11 records are 0.8 of the target at 1 s, so their mean is too. The least common factor
    // meeting 0.9 is 0.9 / 0.8 = 1.125.
    v[3] *= 0.8;
    db.values.insert(db.values.end(), v.begin(), v.end());
  }
  request r;
  r.range = {0.2, 2};
  r.code = criterion::en1998_1;
  // Record factors pinned at 1 leave the suite factor as the only lift. It also keeps the T = 0
  // value, already equal to the target, above the EN 1998 requirement there.
  r.limits = {1, 1};  // no scaling of records: the common factor alone lifts
  const selection plain = select_suite(db, target, r);
  EXPECT_FALSE(plain.report.passed);
  r.suite_factor = true;
  const selection lifted = select_suite(db, target, r);
  EXPECT_TRUE(lifted.report.passed);
  EXPECT_NEAR(lifted.suite_factor, 1.125, 1e-15);
  // Any smaller factor fails: the factor is the least that meets it.
  const double less = std::nextafter(std::nextafter(lifted.suite_factor, 0.0), 0.0);
  std::vector<std::vector<double>> suite;
  for (int k = 0; k < 11; ++k) {
    std::vector<double> v(5);
    for (std::size_t j = 0; j < 5; ++j)
      v[j] = less * db.values[static_cast<std::size_t>(k) * 5 + j];
    suite.push_back(v);
  }
  EXPECT_FALSE(check_suite(r.code, db.periods, target, rows_of(suite), r.range).passed);
  // With record factors fixed at 1, every record's final scale is the suite factor alone.
  for (const double k : lifted.scales) EXPECT_EQ(k, lifted.suite_factor);
}

// ---------------------------------------------------------------- selection

TEST(select_choice, synthetic_database_with_a_known_best_suite) {
  // Record k is the target times a_k times exp(e_k w(T)), w of mean 0 and RMS 1 over the range:
  // its factor is 1 / a_k and its misfit |e_k| when 1 / a_k lies within the limits.
  database db;
  db.periods = {0.1, 0.2, 0.3, 0.5, 1, 2, 3, 5};
  std::vector<double> target(db.periods.size());
  // The target is 1 / (1 + T), positive at every period, so its logarithm exists everywhere.
  for (std::size_t j = 0; j < target.size(); ++j) target[j] = 1 / (1 + db.periods[j]);
  // Inside the range 0.2 s to 3 s (indices 1 to 6) w alternates +1 and -1, giving mean 0 and RMS
  // 1. The 9s at 0.1 s and 5 s lie outside and must not enter the fits.
  const double w[] = {9, 1, -1, 1, -1, 1, -1, 9};  // the range is 0.2 s to 3 s
  struct rec {
    double a, e;
    const char* event;
  };
  // By misfit e the order is record 7 (0.01), 3 (0.02), 6 (0.04), 1 (0.05), 11 (0.06) and 10
  // (0.08). Record 7 needs a factor of 1/20, outside the limits. An empty event string marks a
  // record without an event.
  const rec recs[] = {
      {2.0, 0.30, "A"}, {0.5, 0.05, "A"}, {1.5, 0.10, "A"}, {3.0, 0.02, "A"},
      {1.1, 0.20, "B"}, {0.9, 0.25, "B"}, {0.7, 0.04, "B"}, {20.0, 0.01, "C"},
      {1.2, 0.15, "C"}, {0.3, 0.50, "D"}, {1.0, 0.08, ""},  {1.3, 0.06, ""},
  };
  for (const rec& r : recs) {
    for (std::size_t j = 0; j < target.size(); ++j) {
      // The record's spectrum is appended after the previous record's, which is the row-major
      // layout the database reads.
      db.values.push_back(target[j] * r.a * std::exp(r.e * w[j]));
    }
    db.events.push_back(r.event);
  }
  request q;
  q.count = 5;
  q.range = {0.2, 3};
  q.limits = {0.25, 4};
  // Record 7 (a = 20) needs 1/20 and is held at 0.25: its misfit is ln 5 and more.
  const selection all = select_suite(db, target, q);
  ASSERT_TRUE(all.error.empty()) << all.error;
  // Without record 7, the five smallest misfits in ascending order are records 3, 6, 1, 11 and 10.
  // Each of their factors 1 / a lies within 0.25 to 4.
  EXPECT_EQ(all.chosen, (std::vector<std::size_t>{3, 6, 1, 11, 10}));
  for (const std::size_t k : all.chosen) {
    EXPECT_NEAR(all.fits[k].scale, 1 / recs[k].a, 1e-12);
    EXPECT_NEAR(all.fits[k].misfit, recs[k].e, 1e-12);
  }
  EXPECT_TRUE(all.fits[7].limited);
  EXPECT_EQ(all.fits[7].scale, 0.25);
  // Held at 0.25, record 7 sits ln 5 above the target on average. The wave adds 0.01 in
  // quadrature: sqrt((ln 5)^2 + 0.0001) > ln 5.
  EXPECT_GT(all.fits[7].misfit, std::log(5.0));
  // One per event: A's best (3), B's best (6), the two without an event, then C's best (8).
  q.max_per_event = 1;
  const selection capped = select_suite(db, target, q);
  // One per event keeps 3 for A and 6 for B, and both records without an event, 11 and 10, since
  // no cap applies to them. C's record 7 is held at a limit, so C's record 8 (0.15) completes the
  // five, ahead of D's record 9 (0.50).
  EXPECT_EQ(capped.chosen, (std::vector<std::size_t>{3, 6, 11, 10, 8}));
  // Record 3 left out (by --where): A's next best takes its place.
  db.eligible.assign(12, true);
  db.eligible[3] = false;
  // With record 3 ineligible, record 1 (0.05) is A's best and joins in misfit order.
  EXPECT_EQ(select_suite(db, target, q).chosen, (std::vector<std::size_t>{6, 1, 11, 10, 8}));
  // A range without a period of the grid, and a target not above 0 in it.
  q.range = {6, 7};
  // No grid period lies in 6 s to 7 s, since the grid ends at 5 s.
  EXPECT_NE(select_suite(db, target, q).error.find("no period of the spectra lies from 6 s to 7 s"),
            std::string::npos);
  q.range = {0.2, 3};
  std::vector<double> zero = target;
  zero[2] = 0;
  // A target of 0 at 0.3 s has no logarithm, so the selection refuses it and names the period.
  EXPECT_NE(select_suite(db, zero, q).error.find("no value above 0 at 0.3 s"), std::string::npos);
}

// ---------------------------------------------------------------- metadata

TEST(select_meta, events_from_peer_names) {
  struct row {
    const char* name;
    const char* event;
  };
  // The event is the text after the RSN number up to the next underscore, or up to the extension
  // if there is none. For a pair joined by '+', only the first name counts. A table column name, a
  // non-numeric RSN, or an RSN with nothing after it gives no event.
  const row rows[] = {
      {"RSN1063_NORTHR_RRS228.AT2", "NORTHR"},
      {"records/RSN175_IMPVALL.H_H-E12140.AT2", "IMPVALL.H"},
      {"RSN6_IMPVALL.I_I-ELC180.AT2", "IMPVALL.I"},
      {"RSN2627_CHICHI.03_TCU076N.AT2", "CHICHI.03"},
      {"RSN1546_CHICHI_TCU122-N.AT2", "CHICHI"},
      {"RSN12_NORTHR.AT2", "NORTHR"},
      {"a/RSN8883_14383980_13849090.AT2+a/RSN8883_14383980_13849360.AT2", "14383980"},
      {"table.csv#TCU122N", ""},
      {"RSNX_NORTHR.AT2", ""},
      {"RSN12", ""},
  };
  for (const row& r : rows) EXPECT_EQ(event_of_name(r.name), r.event) << r.name;
}

TEST(select_meta, rows_found_by_name_file_stem_or_rsn) {
  // The reader must skip a '#' line before the header, match column names in any case, ignore
  // unknown columns such as notes, keep commas inside quoted fields, and read empty numeric fields
  // as NaN.
  const meta_result m = read_meta("m.csv",
                                  "# from the flatfile\n"
                                  "Record,Event,Magnitude,Distance_km,Vs30_m_s,notes\n"
                                  "RSN1063_NORTHR_RRS228,Northridge-01,6.69,6.5,282.3,x\n"
                                  "\"a,b.AT2\",\"Chi-Chi, Taiwan\",7.62,,,\n");
  ASSERT_FALSE(m.error) << m.error->what;
  // The record column is matched against the name's file stem: the directory and the .AT2
  // extension are dropped.
  const record_meta* n = find_meta(m.table, "dir/RSN1063_NORTHR_RRS228.AT2");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->event, "Northridge-01");
  EXPECT_EQ(n->vs30, 282.3);
  // For a pair, the first name's stem is looked up. Here it is the quoted stem that contains a
  // comma.
  const record_meta* c = find_meta(m.table, "x/a,b.AT2+x/other.AT2");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->event, "Chi-Chi, Taiwan");
  EXPECT_TRUE(std::isnan(c->distance));
  EXPECT_EQ(find_meta(m.table, "RSN9_X.AT2"), nullptr);
  // A table's column is found by its whole name, never by the table's stem.
  const meta_result table = read_meta("m.csv", "record,event\nt.csv#A,E\nt,F\n");
  ASSERT_FALSE(table.error);
  EXPECT_EQ(find_meta(table.table, "dir/t.csv#A")->event, "E");
  EXPECT_EQ(find_meta(table.table, "dir/t.csv#B"), nullptr);

  // The rsn column takes the number with or without the RSN prefix and matches it to the number in
  // a record's name.
  const meta_result by_rsn = read_meta("m.csv", "rsn,event\nRSN175,IMPVALL\n1063,NORTHR\n");
  ASSERT_FALSE(by_rsn.error);
  EXPECT_EQ(find_meta(by_rsn.table, "RSN175_IMPVALL.H_H-E12140.AT2")->event, "IMPVALL");
  EXPECT_EQ(find_meta(by_rsn.table, "RSN1063_NORTHR_RRS228.AT2")->event, "NORTHR");
}

TEST(select_meta, bad_tables_name_their_line) {
  struct row {
    const char* bytes;
    long line;
    const char* what;
  };
  const row rows[] = {
      {"", 0, "no header line"},
      {"event,magnitude\nA,6\n", 1, "needs a record or rsn column"},
      {"record,event,event\n", 1, "column 'event' appears twice"},
      {"record,magnitude\na,6\nb\n", 3, "1 fields where the header has 2"},
      {"record,magnitude\na,big\n", 2, "magnitude 'big' is no finite number"},
      {"record,vs30\na,inf\n", 2, "vs30 'inf' is no finite number"},
      {"record,event\n\"a,b\n", 2, "a quoted field without its closing quote"},
      {"record,event\na,E\na,F\n", 3, "record 'a' given twice"},
      {"rsn,event\nRSN1x,E\n", 2, "rsn 'RSN1x' is no record sequence number"},
      {"record,event\n,E\n", 2, "no record or rsn"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    const meta_result m = read_meta("m.csv", r.bytes);
    ASSERT_TRUE(m.error);
    EXPECT_EQ(m.error->line, r.line);
    EXPECT_NE(m.error->what.find(r.what), std::string::npos) << m.error->what;
  }
}

TEST(select_meta, where_conditions) {
  // Conditions are separated by commas, and spaces around the operator are allowed.
  const filters_result f = parse_where("magnitude>=6.5, distance_km<50,vs30 = 760");
  ASSERT_TRUE(f.error.empty()) << f.error;
  ASSERT_EQ(f.filters.size(), 3u);
  // Each condition is met at its boundary or just inside it: 6.5 >= 6.5, 49.9 < 50, and 760 = 760.
  record_meta m{"E", 6.5, 49.9, 760};
  EXPECT_TRUE(passes(m, f.filters));
  // 50 fails the strict < 50, so the record as a whole fails.
  m.distance = 50;
  EXPECT_FALSE(passes(m, f.filters));
  m.distance = NAN;  // unknown: meets no condition
  EXPECT_FALSE(passes(m, f.filters));
  // An unknown column name, a missing operator or value, a non-numeric value and an empty text are
  // each rejected with a message.
  for (const char* bad : {"mag>=6", "magnitude", "magnitude>=", "distance<=x", ""}) {
    EXPECT_FALSE(parse_where(bad).error.empty()) << bad;
  }
}

// ---------------------------------------------------------------- the candidates' read

TEST(select_spectra, candidates_on_one_grid_in_one_array) {
  // Each case: files, then the candidates' names, their grid and their values, row by row.
  struct row {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> names;
    std::vector<double> periods, values;
  };
  // The file carries both psa_g and rotd50_g, and only psa is asked for. A row whose psa field is
  // empty carries no psa value.
  const std::string head = "record,damping,period_s,psa_g,rotd50_g\n";
  // Each case expects records a and b, in order of first appearance, on one grid, with values laid
  // out record by record. Rows at another damping, a record without psa, and periods that differ
  // only in their last bits must all be absorbed.
  const std::vector<row> rows = {
      {"together, another damping left out",
       {head + "a,0.05,0.1,1,\na,0.05,1,2,\nb,0.02,0.1,9,\nb,0.02,1,9,\nb,0.05,0.1,3,\n"
               "b,0.05,1,4,\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, 3, 4}},
      {"rows of two curves by turns",
       {head + "a,0.05,0.1,1,\nb,0.05,0.1,3,\na,0.05,1,2,\nb,0.05,1,4,\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, 3, 4}},
      {"the first curve at the damping without psa and on a grid of its own",
       {head + "p,0.05,0.1,,5\np,0.05,0.5,,5\np,0.05,1,,5\na,0.05,0.1,1,\na,0.05,1,2,\n"
               "b,0.05,0.1,3,\nb,0.05,1,4,\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, 3, 4}},
      {"periods other in their last bits, on the first one's grid",
       {head + "a,0.05,0.1,1,\na,0.05,1,2,\nb,0.05,0.10000000000000001,3,\n"
               "b,0.05,1.0000000000001,4,\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, 3, 4}},
      {"psa from the second row on: NaN before",
       {head + "a,0.05,0.1,1,\na,0.05,1,2,\nb,0.05,0.1,,7\nb,0.05,1,4,7\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, NAN, 4}},
      {"two files, their columns in other orders",
       {head + "a,0.05,0.1,1,\na,0.05,1,2,\n",
        "record,damping,period_s,rotd50_g,psa_g\nb,0.05,0.1,,3\nb,0.05,1,,4\n"},
       {"a", "b"},
       {0.1, 1},
       {1, 2, 3, 4}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh scratch area per case keeps files from one case out of the next.
    scratch s;
    spectra_request q;
    q.component = "psa";
    for (std::size_t i = 0; i < r.files.size(); ++i) {
      const std::string name = "f" + std::to_string(i) + ".csv";
      s.put(name, r.files[i]);
      q.paths.push_back((s.work() / name).string());
    }
    candidate_spectra c;
    // An empty string means success. Any other text is the error message.
    ASSERT_EQ(read_candidates(q, c), "");
    std::vector<std::string> names;
    // Records are reached through ids into the index, so the names are read back through it.
    for (const std::size_t id : c.ids) names.emplace_back(c.index.record(id));
    EXPECT_EQ(names, r.names);
    // The unit comes from the column's suffix, _g, in every case, including the file whose columns
    // come in another order.
    EXPECT_EQ(c.unit, "g");
    EXPECT_EQ(c.periods, r.periods);
    // The values are records times periods long, 2 x 2 here, with record a's row first.
    ASSERT_EQ(c.values.size(), r.values.size());
    for (std::size_t i = 0; i < r.values.size(); ++i) {
      // NaN never equals itself, so an expected NaN is matched by isnan instead.
      EXPECT_TRUE(c.values[i] == r.values[i] ||
                  (std::isnan(c.values[i]) && std::isnan(r.values[i])))
          << i << ": " << c.values[i];
    }
  }
}

// ---------------------------------------------------------------- the program

outcome run_select(const scratch& s, std::vector<std::string> args) {
  // Each command-line test builds a fresh launch from its arguments alone, so no setting carries
  // over between runs.
  launch how;
  how.args = std::move(args);
  return s.run(how, "");
}

// A long CSV of 14 records RSNk_EVj_H1.AT2 (j = k mod 4) in g at 9 periods from 0 s to 4 s:
// the ASCE 7 spectrum (SDS = 1 g, SD1 = 0.6 g, TL = 8 s) times a_k = 0.5 + 0.1 k, waved by
// exp(+-0.01 (k + 1)); the best fits are records 0, 1, 2, ... in turn.
std::string suite_csv(const char* column = "psa_g") {
  const double periods[] = {0, 0.1, 0.2, 0.3, 0.5, 1, 2, 3, 4};
  const target t = builtin("asce7:SDS=1,SD1=0.6,TL=8");
  std::string out = std::string("record,damping,period_s,") + column + "\n";
  for (int k = 0; k < 14; ++k) {
    for (int j = 0; j < 9; ++j) {
      // Each record is the ASCE 7 target times a_k = 0.5 + 0.1 k, and the exponent's sign
      // alternates with the period index. Once a_k is scaled out, record k's log misfit is 0.01 (k
      // + 1) in magnitude, so RSN1 fits best, then RSN2, and so on.
      const double v =
          t.at(periods[j]) * (0.5 + 0.1 * k) * std::exp((j % 2 ? 1 : -1) * 0.01 * (k + 1));
      char line[160];
      // %.17g prints enough digits for each double to read back exactly. Names count from RSN1 for
      // k = 0, with event EV(k mod 4).
      std::snprintf(line, sizeof line, "RSN%d_EV%d_H1.AT2,0.05,%g,%.17g\n", k + 1, k % 4,
                    periods[j], v);
      out += line;
    }
  }
  return out;
}

TEST(select_cli, print_target) {
  scratch s;
  outcome o = run_select(
      s, {"--target", "asce7:SDS=1,SD1=0.6,TL=8", "--print-target", "0,0.06,0.12,1,8,10"});
  EXPECT_EQ(o.status, "exit 0") << o.err;
  // The printed values repeat the hand-worked corner table, and -o is absent, so the CSV goes to
  // standard output.
  EXPECT_EQ(o.out, "period_s,sa_g\n0,0.4\n0.06,0.7\n0.12,1\n1,0.6\n8,0.075\n10,0.048\n");
  // EC8 type 1, ground C, AG 2.5 m/s2. At 0 s: 2.5 x 1.15 = 2.875. At 0.4 s, on the plateau: 2.875
  // x 2.5 = 7.1875. At 5 s, beyond 4 s, the field is left empty. The column name carries the unit
  // as sa_m_s2.
  o = run_select(s, {"--target", "ec8:TYPE=1,GROUND=C,AG=2.5m/s2", "--print-target", "0,0.4,5",
                     "-o", "t.csv"});
  EXPECT_EQ(o.status, "exit 0") << o.err;
  EXPECT_EQ(black_box::slurp(s.work() / "t.csv"), "period_s,sa_m_s2\n0,2.875\n0.4,7.1875\n5,\n");
}

TEST(select_cli, selects_scales_checks_and_draws) {
  scratch s;
  s.put("spectra.csv", suite_csv());
  // --t1 1 gives the range 0.2 s to 2 s, as the report below shows.
  outcome o = run_select(s, {"spectra.csv", "--target", "asce7:SDS=1,SD1=0.6,TL=8", "--t1", "1",
                             "--component", "psa", "-o", "suite.csv", "--plot", "suite.svg"});
  EXPECT_EQ(o.status, "exit 0") << o.err;
  // ASCE 7 asks for maximum-direction spectra. When psa is given instead, the program still runs
  // and says so on standard error.
  EXPECT_NE(o.err.find("checks the maximum-direction spectra (rotd100); checked here on psa"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find("range 0.2 s to 2 s"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("selected 11 of 14 records"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nmet\n"), std::string::npos) << o.out;
  const std::vector<std::string> lines =
      black_box::split_lines(black_box::slurp(s.work() / "suite.csv"));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "record,scale,misfit_ln,event\n");
  // The suite lists records in misfit order, RSN1 to RSN11, the 11 best of 14 by construction.
  for (int k = 0; k < 11; ++k) {
    const std::string name =
        "RSN" + std::to_string(k + 1) + "_EV" + std::to_string(k % 4) + "_H1.AT2,";
    EXPECT_EQ(lines[static_cast<std::size_t>(k) + 1].substr(0, name.size()), name);
  }
  const std::string svg = black_box::slurp(s.work() / "suite.svg");
  for (const char* part : {"class=\"target\"", "class=\"target-90\"", "class=\"stat\"",
                           "class=\"records\"", "ASCE 7-16 design"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }

  // Unscaled records under twice the target: the criterion fails at every period of the range.
  o = run_select(s, {"spectra.csv", "--target", "asce7:SDS=2,SD1=1.2,TL=8", "--range", "0.2:2",
                     "--component", "psa", "--scale-limits", "1:1.0000001", "-o", "suite.csv"});
  EXPECT_EQ(o.status, "exit 3") << o.err;
  EXPECT_NE(o.out.find("mean below 0.9 x target at 0.2 s ("), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("NOT met; mean below 0.9 x target in the range"), std::string::npos)
      << o.out;
  // The suite factor lifts it.
  o = run_select(
      s, {"spectra.csv", "--target", "asce7:SDS=2,SD1=1.2,TL=8", "--range", "0.2:2", "--component",
          "psa", "--scale-limits", "1:1.0000001", "--suite-factor", "-o", "-"});
  EXPECT_EQ(o.status, "exit 0") << o.err;
  EXPECT_NE(o.err.find("suite factor "), std::string::npos) << o.err;
  // Records held near 1 and lifted by about 2: every factor beyond the limits, as said.
  EXPECT_NE(o.err.find("with the suite factor 11 of the scale factors lie beyond 1 to 1"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.out.substr(0, 29), "record,scale,misfit_ln,event\n");
  // The same suite as pairs: the report and the picture count pairs.
  s.put("pairs.csv", suite_csv("rotd100_g"));
  o = run_select(s, {"pairs.csv", "--target", "asce7:SDS=1,SD1=0.6,TL=8", "--t1", "1",
                     "--component", "rotd100", "-o", "suite.csv", "--plot", "suite.svg"});
  EXPECT_EQ(o.status, "exit 0") << o.err;
  EXPECT_NE(o.out.find("selected 11 of 14 pairs"), std::string::npos) << o.out;
  EXPECT_NE(black_box::slurp(s.work() / "suite.svg").find("<title>11 pairs scaled to "),
            std::string::npos);
  // Two per event of four: 8 records, fewer than ASCE 7's 11.
  o = run_select(s, {"spectra.csv", "--target", "asce7:SDS=1,SD1=0.6,TL=8", "--t1", "1,0.5",
                     "--component", "psa", "--max-per-event", "2", "-o", "suite.csv"});
  EXPECT_EQ(o.status, "exit 3") << o.err;
  EXPECT_NE(o.err.find("selected 8 of the 11 asked for"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("range 0.1 s to 2 s"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("8 records, fewer than the 11 it asks for"), std::string::npos) << o.out;
  // EN 1998-1, with the mean at T = 0.
  o = run_select(s, {"spectra.csv", "--target", "ec8:TYPE=1,GROUND=B,AG=0.3g", "--range", "0.1:4",
                     "--component", "psa", "--count", "5", "-o", "suite.csv"});
  // EN 1998 also checks the mean at T = 0, and the report shows it. Only the report text is
  // checked here, not the status.
  EXPECT_NE(o.out.find("mean at T = 0: "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("EN 1998-1:2004"), std::string::npos) << o.out;
}

TEST(select_cli, metadata_filters_the_candidates) {
  scratch s;
  s.put("spectra.csv", suite_csv());
  std::string meta = "record,event,magnitude,distance_km,vs30_m_s\n";
  // Events alternate E1 and E0 by k mod 2, and RSN1 to RSN3 have magnitude 5.5, so magnitude >=
  // 6.5 leaves them out.
  for (int k = 1; k <= 13; ++k) {  // RSN14 has no row
    meta += "RSN" + std::to_string(k) + "_EV" + std::to_string((k - 1) % 4) + "_H1.AT2,E" +
            std::to_string(k % 2) + "," + (k <= 3 ? "5.5" : "7") + ",20,400\n";
  }
  s.put("meta.csv", meta);
  const outcome o =
      run_select(s, {"spectra.csv", "--target", "asce7:SDS=1,SD1=0.6,TL=8", "--t1", "1",
                     "--component", "psa", "--meta", "meta.csv", "--where", "magnitude>=6.5",
                     "--count", "4", "--max-per-event", "3", "-o", "suite.csv"});
  EXPECT_EQ(o.status, "exit 3") << o.err;  // 4 records: fewer than 11
  EXPECT_NE(o.err.find("meta.csv: 1 of 14 records have no row"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--where leaves out 3 records"), std::string::npos) << o.err;
  const std::vector<std::string> lines =
      black_box::split_lines(black_box::slurp(s.work() / "suite.csv"));
  ASSERT_EQ(lines.size(), 5u);
  // Every metadata column is appended to the suite's columns, in the table's order.
  EXPECT_EQ(lines[0], "record,scale,misfit_ln,event,magnitude,distance_km,vs30_m_s\n");
  EXPECT_EQ(lines[1].substr(0, 16), "RSN4_EV3_H1.AT2,");
  // RSN4 has k = 4 in the table: event E0, magnitude 7, distance 20, Vs30 400.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 13), ",E0,7,20,400\n");
  EXPECT_EQ(lines[4].substr(0, 16), "RSN7_EV2_H1.AT2,");
}

TEST(select_cli, several_files_select_as_their_concatenation) {
  // The 14 records split in two files, given in either order, against the two as one file.
  const std::string all = suite_csv();
  // The header ends at the first newline. Each record takes 9 rows, so 54 rows later the cut falls
  // between RSN6 and RSN7.
  const std::size_t header = all.find('\n') + 1;
  std::size_t cut = header;
  for (int k = 0; k < 6 * 9; ++k) cut = all.find('\n', cut) + 1;
  const std::string head = all.substr(0, header), a = all.substr(header, cut - header),
                    b = all.substr(cut);
  // Events by k mod 3 and magnitude 5.5 for every fifth record give the event cap and the where
  // filter records to act on.
  std::string meta = "record,event,magnitude\n";
  for (int k = 1; k <= 14; ++k) {
    meta += "RSN" + std::to_string(k) + "_EV" + std::to_string((k - 1) % 4) + "_H1.AT2,E" +
            std::to_string(k % 3) + "," + (k % 5 == 0 ? "5.5" : "7") + "\n";
  }
  const std::vector<std::string> common = {"--target",    "asce7:SDS=1,SD1=0.6,TL=8",
                                           "--t1",        "1",
                                           "--component", "psa",
                                           "--count",     "7",
                                           "-o",          "suite.csv",
                                           "--plot",      "suite.svg"};
  const std::vector<std::vector<std::string>> variants = {
      {},
      {"--suite-factor", "--max-per-event", "2"},
      {"--meta", "meta.csv", "--where", "magnitude>=6.5", "--max-per-event", "2"},
  };
  for (const std::vector<std::string>& extra : variants) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(extra) + (swapped ? " b a" : " a b"));
      scratch s;
      s.put("a.csv", head + a);
      s.put("b.csv", head + b);
      // The one-file version joins the two parts in the order the files are given, so each order
      // is compared with its own concatenation.
      s.put("ab.csv", head + (swapped ? b + a : a + b));
      s.put("meta.csv", meta);
      std::vector<std::string> args = {swapped ? "b.csv" : "a.csv", swapped ? "a.csv" : "b.csv"};
      args.insert(args.end(), common.begin(), common.end());
      args.insert(args.end(), extra.begin(), extra.end());
      const outcome two = run_select(s, args);
      const std::string csv = black_box::slurp(s.work() / "suite.csv"),
                        svg = black_box::slurp(s.work() / "suite.svg");
      // The two file arguments are swapped out for the single file, keeping every other argument
      // the same.
      args.erase(args.begin(), args.begin() + 2);
      args.insert(args.begin(), "ab.csv");
      const outcome one = run_select(s, args);
      EXPECT_EQ(two.status, one.status) << two.err;
      EXPECT_EQ(two.out, one.out);
      // Even standard error must match, so nothing reported may differ between the two files and
      // their concatenation.
      EXPECT_EQ(two.err, one.err);
      EXPECT_FALSE(csv.empty());
      // The output files of the one-file run overwrite those of the two-file run, so comparing
      // them with the saved copies compares the two runs byte for byte.
      EXPECT_EQ(csv, black_box::slurp(s.work() / "suite.csv"));
      EXPECT_EQ(svg, black_box::slurp(s.work() / "suite.svg"));
    }
  }
}

TEST(select_cli, every_error_its_status_and_no_file_left) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::string asce = "asce7:SDS=1,SD1=0.6,TL=8";
  // Status 2 marks a bad command line. Status 1 marks a failure in reading, checking or writing
  // files. The expected messages are substrings of standard error.
  const std::vector<row> rows = {
      {"no arguments", {}, 2, "--target is required"},
      {"unknown option", {"s.csv", "--target", asce, "--t1", "1", "-o", "o.csv", "--x"}, 2, "--x"},
      {"bad target",
       {"s.csv", "--target", "asce7:SDS=1", "--t1", "1", "-o", "o.csv"},
       2,
       "spectra-select: --target asce7:SDS=...,SD1=...,TL=...[,mcer]: needs SD1="},
      {"no range", {"s.csv", "--target", asce, "-o", "o.csv"}, 2, "--range TMIN:TMAX or --t1 T"},
      {"range and t1",
       {"s.csv", "--target", asce, "--range", "0.1:1", "--t1", "1", "-o", "o.csv"},
       2,
       "--range and --t1: give one"},
      {"bad range",
       {"s.csv", "--target", asce, "--range", "2:1", "-o", "o.csv"},
       2,
       "--range: '2:1' is no TMIN:TMAX"},
      {"bad t1", {"s.csv", "--target", asce, "--t1", "0", "-o", "o.csv"}, 2, "--t1: '0'"},
      {"bad limits",
       {"s.csv", "--target", asce, "--t1", "1", "--scale-limits", "0:4", "-o", "o.csv"},
       2,
       "--scale-limits: '0:4'"},
      {"count 0",
       {"s.csv", "--target", asce, "--t1", "1", "--count", "0", "-o", "o.csv"},
       2,
       "--count: at least 1"},
      {"no output", {"s.csv", "--target", asce, "--t1", "1"}, 2, "--output"},
      {"no spectra", {"--target", asce, "--t1", "1", "-o", "o.csv"}, 2, "SPECTRA"},
      {"where without meta",
       {"s.csv", "--target", asce, "--t1", "1", "--where", "magnitude>6", "-o", "o.csv"},
       2,
       "--where: needs --meta"},
      {"bad where",
       {"s.csv", "--target", asce, "--t1", "1", "--meta", "m.csv", "--where", "m>6", "-o", "o.csv"},
       2,
       "--where: 'm>6' is no condition"},
      {"suite factor without criterion",
       {"s.csv", "--target", "t.txt", "--t1", "1", "--suite-factor", "-o", "o.csv"},
       2,
       "--suite-factor: needs a criterion"},
      {"ec8 beyond 4 s",
       {"s.csv", "--target", "ec8:TYPE=1,GROUND=A,AG=0.2g", "--range", "1:5", "-o", "o.csv"},
       2,
       "ends at 4 s"},
      {"bad component",
       {"s.csv", "--target", asce, "--t1", "1", "--component", "sa", "-o", "o.csv"},
       2,
       "--component"},
      {"bad print periods",
       {"--target", asce, "--print-target", "1,x"},
       2,
       "--print-target: 'x' is no period"},
      {"bad units",
       {"s.csv", "-u", "furlong", "--target", asce, "--t1", "1", "-o", "o.csv"},
       2,
       "spectra-select: --units: 'furlong' is none of g, m/s2, cm/s2, gal, mm/s2\n"},
      {"bad target unit",
       {"s.csv", "--target", "t.txt:furlong", "--t1", "1", "-o", "o.csv"},
       2,
       "--target: 'furlong' is none of the units"},
      {"missing spectra",
       {"none.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: none.csv: "},
      {"missing target file",
       {"s.csv", "--target", "none.txt", "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: none.txt: "},
      {"bad target file",
       {"s.csv", "--target", "bad.txt:g", "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: bad.txt:2: period '-1' is below 0 s"},
      {"bad spectra",
       {"bad.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: bad.csv:3: "},
      {"no rotd",
       {"s.csv", "--target", asce, "--t1", "1", "--component", "rotd100", "-o", "o.csv"},
       1,
       "spectra-select: s.csv:1: no rotd100 column: compute pairs with spectra-batch"},
      {"unknown spectra unit",
       {"bare.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: bare.csv: the spectra's unit is unknown and the target is in g: give it "
       "with -u"},
      {"unknown target unit",
       {"s.csv", "--target", "t.txt", "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: t.txt: the target's unit is unknown and the spectra are in g"},
      {"no spectra at the damping",
       {"s.csv", "--target", "t2.txt:g", "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: s.csv: no psa spectra at damping 0.02, the target's (the spectra have "
       "0.05)"},
      {"range beyond the spectra",
       {"s.csv", "--target", asce, "--range", "0.1:5", "-o", "o.csv"},
       1,
       "spectra-select: s.csv: the range 0.1 s to 5 s reaches beyond the spectra's periods (0 s to "
       "4 s)"},
      {"range beyond the target",
       {"s.csv", "--target", "t.txt:g", "--range", "0.1:3", "-o", "o.csv"},
       1,
       "spectra-select: t.txt: the target ends at 2 s"},
      {"ec8 without period 0",
       {"nozero.csv", "--target", "ec8:TYPE=1,GROUND=A,AG=0.2g", "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: nozero.csv: no period 0 (the peak ground acceleration)"},
      {"grids differ",
       {"grids.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: grids.csv:4: record 'b' has other periods than 'a' (grids.csv:2): give "
       "spectra computed at one set of periods\n"},
      {"a file given twice",
       {"s.csv", "s.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       2,
       "spectra-select: SPECTRA: 's.csv' given twice"},
      {"a record in two files",
       {"s.csv", "dup.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: dup.csv:3: record 'RSN3_EV2_H1.AT2' also in s.csv:20\n"},
      {"a second file in another unit",
       {"s.csv", "ms2.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: ms2.csv:1: spectra in m/s2 where s.csv's are in g: compute them in one "
       "unit (spectra-batch -u)\n"},
      {"a second file of unknown unit",
       {"s.csv", "bare.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: bare.csv:1: its columns name no unit and s.csv's are in g: give it with "
       "-u\n"},
      {"a second file at another damping",
       {"s.csv", "d02.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: d02.csv: no psa spectra at damping 0.05, the target's (the spectra have "
       "0.02)\n"},
      {"a second file on another grid",
       {"s.csv", "nozero.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: nozero.csv:2: record 'a' has other periods than 'RSN1_EV0_H1.AT2' "
       "(s.csv:2)"},
      {"a second file without the component",
       {"s.csv", "rotd.csv", "--target", asce, "--t1", "1", "--component", "psa", "-o", "o.csv"},
       1,
       "spectra-select: rotd.csv:1: no psa column"},
      {"a second file that cannot be read",
       {"s.csv", "bad.csv", "--target", asce, "--t1", "1", "-o", "o.csv"},
       1,
       "spectra-select: bad.csv:3: period 'x' is no number\n"},
      {"bad meta",
       {"s.csv", "--target", asce, "--t1", "1", "--meta", "badmeta.csv", "-o", "o.csv"},
       1,
       "spectra-select: badmeta.csv:2: magnitude 'x' is no finite number"},
      {"no events",
       {"bare.csv", "-u", "g", "--target", asce, "--range", "0.1:1", "--max-per-event", "1", "-o",
        "o.csv"},
       1,
       "--max-per-event: no record carries an event"},
      {"output folder missing",
       {"s.csv", "--target", asce, "--t1", "1", "-o", "nowhere/o.csv"},
       1,
       "nowhere/o.csv"},
      {"plot folder missing",
       {"s.csv", "--target", asce, "--t1", "1", "-o", "o.csv", "--plot", "nowhere/p.svg"},
       1,
       "nowhere/p.svg"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    scratch s;
    s.put("s.csv", suite_csv());
    // A target file of plain period and value pairs with no unit, ending at 2 s.
    s.put("t.txt", "0 0.4\n0.12 1\n0.6 1\n2 0.3\n");
    // The comment line gives this target 2 % damping, which the program compares with the
    // spectra's 0.05.
    s.put("t2.txt", "# 2 % damping\n0 0.4\n4 0.3\n");
    s.put("bad.txt", "0 0.4\n-1 1\n");
    s.put("bad.csv", "record,damping,period_s,psa_g\na,0.05,0.1,1\na,0.05,x,1\n");
    s.put("bare.csv", "record,damping,period_s,psa\na,0.05,0.1,1\na,0.05,1,1\n");
    s.put("nozero.csv", "record,damping,period_s,psa_g\na,0.05,0.1,1\na,0.05,2,1\n");
    // Record b's second period, 3 s, differs from a's 2 s, and the error names b's line, 4, and
    // a's line, 2.
    s.put("grids.csv",
          "record,damping,period_s,psa_g\na,0.05,0.1,1\na,0.05,2,1\n"
          "b,0.05,0.1,1\nb,0.05,3,1\n");
    s.put("m.csv", "record,event\n");
    s.put("badmeta.csv", "record,magnitude\nRSN1_EV0_H1.AT2,x\n");
    s.put("dup.csv", "record,damping,period_s,psa_g\nz,0.02,0.1,1\nRSN3_EV2_H1.AT2,0.02,0.1,1\n");
    s.put("ms2.csv", "record,damping,period_s,psa_m_s2\nz,0.05,0.1,1\n");
    s.put("d02.csv", "record,damping,period_s,psa_g\nz,0.02,0.1,1\n");
    s.put("rotd.csv", "record,damping,period_s,rotd50_g\nz,0.05,0.1,1\n");
    const outcome o = run_select(s, c.args);
    EXPECT_EQ(o.status, "exit " + std::to_string(c.status)) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    // A usage error must begin with the program's name or mention an option, unless no arguments
    // were given at all.
    if (c.status == 2) {
      EXPECT_TRUE(c.args.empty() || o.err.find("spectra-select: ") == 0 ||
                  o.err.find("--") != std::string::npos)
          << o.err;
    }
    // After any failure neither o.csv nor a name containing .o.csv may remain in the scratch area.
    for (const std::string& name : s.listing()) {
      EXPECT_TRUE(name != "o.csv" && name.find(".o.csv") == std::string::npos) << name;
    }
  }
}

TEST(select_cli, from_records_to_a_checked_suite) {
  // The README's two commands: spectra-batch on generated records, then spectra-select.
  scratch s;
  launch make;
  make.bin = SPECTRA_MAKE_RECORDS;
  make.args = {"rec", "24", "1500"};
  ASSERT_EQ(s.run(make, "").status, "exit 0");
  launch batch;
  batch.bin = SPECTRA_BATCH_BIN;
  // Spectra at the periods 0,nga, so the grid holds period 0, which the EC8 target needs.
  batch.args = {"-p", "0,nga", "-o", "spectra.csv"};
  for (const auto& e : std::filesystem::directory_iterator(s.work() / "rec")) {
    if (e.path().extension() == ".AT2") batch.args.push_back("rec/" + e.path().filename().string());
  }
  // The four options come first. The record names after them are sorted so the order of the
  // directory listing cannot change the spectra file.
  std::sort(batch.args.begin() + 4, batch.args.end());
  const outcome b = s.run(batch, "");
  ASSERT_EQ(b.status, "exit 0") << b.err;
  const outcome o =
      run_select(s, {"spectra.csv", "--target", "ec8:TYPE=1,GROUND=C,AG=0.1g", "--t1", "0.8",
                     "--count", "7", "--suite-factor", "-o", "suite.csv", "--plot", "suite.svg"});
  EXPECT_EQ(o.status, "exit 0") << o.err << o.out;
  EXPECT_NE(o.out.find("\nmet\n"), std::string::npos) << o.out;
  // A header and the 7 records asked for.
  EXPECT_EQ(black_box::split_lines(black_box::slurp(s.work() / "suite.csv")).size(), 8u);
}

}  // namespace
}  // namespace spectra::select
