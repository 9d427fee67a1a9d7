// Tests of the checked entry's argument errors and of the free-vibration tail.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/compare.h"

namespace spectra::engine::test {
namespace {

// Quiet NaN and positive infinity: the non-finite values each checked argument must refuse,
// alongside negative or zero ones.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each case starts from one valid request and breaks exactly one argument. compute must then fail,
// name that argument at the start of its error, and fill no table. Periods, dampings and records
// are numbered from 0 in these messages: spoiling periods[1] must give text starting 'period 1'.
TEST(engine_checked, reports_each_bad_argument_and_computes_nothing) {
  // 100 synthetic samples (seed 1) shared by both records; the second record reads only the first
  // 50 of them.
  const std::vector<float> ddy = synthetic(100, 1);
  // Editable copies of the request's inputs, so that each spoil lambda can change one of them
  // before the request is filled.
  struct arguments {
    std::vector<record> records;
    std::vector<double> periods, dampings;
    double tail = 0.0;
  };
  // Each case pairs the start of the expected error text with the change that must provoke it.
  const struct {
    const char* expected;
    std::function<void(arguments&)> spoil;
  } cases[] = {
      {"no periods", [](arguments& a) { a.periods.clear(); }},
      {"no dampings", [](arguments& a) { a.dampings.clear(); }},
      {"period 1 is -0.5: a period must be 0 or more and finite",
       [](arguments& a) { a.periods[1] = -0.5; }},
      {"period 0 is nan", [](arguments& a) { a.periods[0] = nan; }},
      {"period 2 is inf", [](arguments& a) { a.periods[2] = inf; }},
      {"record 1 has dt 0: a sampling interval must be more than 0 and finite",
       [](arguments& a) { a.records[1].dt = 0.0; }},
      {"record 0 has dt -0.01", [](arguments& a) { a.records[0].dt = -0.01; }},
      {"record 0 has dt nan", [](arguments& a) { a.records[0].dt = nan; }},
      {"record 1 has dt inf", [](arguments& a) { a.records[1].dt = inf; }},
      {"damping 0 is -0.01: a damping ratio must be at least 0 and below 1",
       [](arguments& a) { a.dampings[0] = -0.01; }},
      {"damping 1 is 1: a damping ratio", [](arguments& a) { a.dampings[1] = 1.0; }},
      {"damping 1 is nan", [](arguments& a) { a.dampings[1] = nan; }},
      {"damping 0 is inf", [](arguments& a) { a.dampings[0] = inf; }},
      {"record 1 has no samples", [](arguments& a) { a.records[1].nn = 0; }},
      {"record 0 has no samples", [](arguments& a) { a.records[0].ddy = nullptr; }},
      {"tail is -1 s: it must be 0 or more and finite", [](arguments& a) { a.tail = -1.0; }},
      {"tail is nan s", [](arguments& a) { a.tail = nan; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    // Rebuilt for every case so that no spoil carries into the next. Record 0 holds 100 samples at
    // 0.01 s and record 1 the first 50 at 0.02 s. The periods are 0.1, 0 and 2.0 s, where 0 is
    // allowed, and the dampings are 0.05 and 0.2.
    arguments a{{{ddy.data(), 100, 0.01}, {ddy.data(), 50, 0.02}}, {0.1, 0.0, 2.0}, {0.05, 0.2}};
    k.spoil(a);
    request req;
    req.records = a.records;
    req.periods = a.periods;
    req.dampings = a.dampings;
    req.tail = a.tail;
    const result out = compute(req);
    EXPECT_FALSE(out.ok());
    // find returning 0 means the error begins with the expected text. A short expectation such as
    // 'damping 1 is 1: a damping ratio' therefore also accepts a longer message, and on failure
    // the whole error is printed.
    EXPECT_EQ(0u, out.error.find(k.expected)) << out.error;
    // A refused request leaves the sa column empty rather than partly computed.
    EXPECT_TRUE(out.values.sa.empty());
  }
}

// A tail of zeros integrates exactly as the same zeros appended to the record.
TEST(engine_tail, equals_zeros_appended_to_the_record) {
  // Each case gives a record of nn samples at dt, a tail in seconds, and the count of zero samples
  // that tail must equal. Traced: 5.0 / 0.01 is 500 steps; 1.009 / 0.02 is 50.45, rounded to 50;
  // 0.7 / 0.1 evaluates just under 7 and gives 7; 0.5 / 0.01 after one sample is 50.
  const struct {
    const char* name;
    int nn;
    double dt, tail;
    int zeros;
  } cases[] = {
      {"whole number of steps", 300, 0.01, 5.0, 500},
      {"rounded to the nearest step", 200, 0.02, 1.009, 50},
      {"0.7 s at dt 0.1 s is 7 steps (6.9999... rounded up)", 100, 0.1, 0.7, 7},
      {"one sample then the tail", 1, 0.01, 0.5, 50},
  };
  // Period 0 through a 50 s period, undamped and at 5 %, so that both the ground column and long
  // free swings are compared.
  const double periods[] = {0.0, 0.1, 1.0, 10.0, 50.0};
  const double dampings[] = {0.0, 0.05};
  for (const auto& k : cases) {
    for (precision mode : {precision::single, precision::double_precision}) {
      for (start initial : {start::legacy, start::rest}) {
        SCOPED_TRACE(std::string(k.name) + (mode == precision::single ? ", single" : ", double") +
                     (initial == start::legacy ? ", legacy" : ", rest"));
        const std::vector<float> ddy = synthetic(k.nn, 3);
        const record short_record{ddy.data(), k.nn, k.dt};
        request req;
        req.records = {&short_record, 1};
        req.periods = periods;
        req.dampings = dampings;
        req.mode = mode;
        req.initial = initial;
        req.tail = k.tail;
        const result with_tail = compute(req);
        // The padded record holds the same samples followed by `zeros` zero samples, e.g. 300 +
        // 500 = 800 for the first case.
        std::vector<float> longer = ddy;
        longer.resize(static_cast<std::size_t>(k.nn + k.zeros), 0.0f);
        const record padded{longer.data(), k.nn + k.zeros, k.dt};
        req.records = {&padded, 1};
        req.tail = 0.0;
        const result appended = compute(req);
        ASSERT_TRUE(with_tail.ok() && appended.ok());
        // same_tables compares shapes and all five columns bit for bit.
        EXPECT_TRUE(same_tables(appended.values, with_tail.values));
        // The 1 s, 5 % histories must match too, element by element. The tail's history therefore
        // also holds nn + zeros samples.
        const histories h = history(short_record, 1.0, 0.05, mode, initial, k.tail);
        const histories h_padded = history(padded, 1.0, 0.05, mode, initial);
        EXPECT_EQ(h_padded.dis, h.dis);
        EXPECT_EQ(h_padded.acc, h.acc);
      }
    }
  }
}

// A long-period oscillator keeps swinging after a short record: its peak comes in the tail.
TEST(engine_tail, long_period_peak_comes_after_the_shaking) {
  // Two seconds of shaking (200 samples at 0.01 s) against an oscillator whose period is five
  // times longer.
  const std::vector<float> ddy = synthetic(200, 4);
  const record rec{ddy.data(), 200, 0.01};
  const double period = 10.0, damping = 0.02;
  request req;
  req.records = {&rec, 1};
  req.periods = {&period, 1};
  req.dampings = {&damping, 1};
  const result without = compute(req);
  // A 20 s tail adds 2000 steps of free vibration at the record's 0.01 s interval.
  req.tail = 20.0;
  const result with = compute(req);
  ASSERT_TRUE(without.ok() && with.ok());
  // Requiring more than 20 % more displacement shows that the peak fell in the tail rather than in
  // the record.
  EXPECT_GT(with.values.sd[0], 1.2 * without.values.sd[0]);
}

// Peaks rebuilt from double histories must reproduce compute's double table exactly, both for a
// 0.3 s oscillator and for period 0.
TEST(engine_history, double_histories_give_the_double_peaks) {
  const std::vector<float> ddy = synthetic(2000, 8);
  const record rec{ddy.data(), 2000, 0.005};
  const double periods[] = {0.3, 0.0};
  const double damping = 0.05;
  request req;
  req.records = {&rec, 1};
  req.periods = periods;
  req.dampings = {&damping, 1};
  req.mode = precision::double_precision;
  req.initial = start::rest;
  const result out = compute(req);
  ASSERT_TRUE(out.ok());
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE("period " + std::to_string(periods[p]));
    const histories h = history(rec, periods[p], damping, req.mode, req.initial);
    ASSERT_EQ(2000u, h.acc.size());
    EXPECT_EQ(0.0, h.vel[0]);
    EXPECT_EQ(0.0, h.dis[0]);
    double sa = 0, sv = 0, sd = 0;
    // Peaks over samples 1 on, as RESP takes them; period 0 is the ground itself.
    for (std::size_t m = p == 0 ? 1 : 0; m < 2000; ++m) {
      sa = std::fmax(sa, std::fabs(h.acc[m]));
      sv = std::fmax(sv, std::fabs(h.vel[m]));
      sd = std::fmax(sd, std::fabs(h.dis[m]));
    }
    // Column index p follows the order of `periods`, so cell 0 is 0.3 s and cell 1 is period 0.
    EXPECT_TRUE(same_bits("sa", sa, out.values.sa[static_cast<std::size_t>(p)]));
    EXPECT_TRUE(same_bits("sv", sv, out.values.sv[static_cast<std::size_t>(p)]));
    EXPECT_TRUE(same_bits("sd", sd, out.values.sd[static_cast<std::size_t>(p)]));
  }
}

// Period 0 gives the peak ground acceleration over every sample, the first too, in both
// arithmetics and from samples in single or in double.
TEST(engine_ground, period_0_peak_includes_the_first_sample) {
  // The first sample has the largest magnitude, so a peak of 3.25 appears only if sample 0 is
  // counted.
  const std::vector<float> ddy = {-3.25f, 1.0f, -2.0f, 0.5f};
  const std::vector<double> ddy_double = {-3.25, 1.0, -2.0, 0.5};
  const double periods[] = {0.0, 0.5};
  const double damping = 0.05;
  for (precision mode : {precision::single, precision::double_precision}) {
    for (bool in_double : {false, true}) {
      SCOPED_TRACE(std::string(mode == precision::single ? "single" : "double") +
                   (in_double ? ", samples in double" : ", samples in single"));
      // The fourth field carries the double samples or is null; the single samples are given
      // either way.
      const record rec{ddy.data(), 4, 0.01, in_double ? ddy_double.data() : nullptr};
      request req;
      req.records = {&rec, 1};
      req.periods = periods;
      req.dampings = {&damping, 1};
      req.mode = mode;
      const result out = compute(req);
      ASSERT_TRUE(out.ok()) << out.error;
      // 3.25 is exact in single and in double, so exact equality holds in all four runs. Only the
      // period-0 cell is checked.
      EXPECT_EQ(3.25, out.values.sa[0]);
      EXPECT_EQ(3.25, out.values.psa[0]);
    }
  }
}

// A period-0 history is the ground acceleration in the arithmetic asked for: samples given in
// double are rounded to single under the single rule, kept whole in double.
TEST(engine_history, period_0_is_the_ground_in_its_precision) {
  // None of these is exact in single precision, so the single and double expectations differ for
  // every sample.
  const std::vector<double> ddy_double = {0.1, -1.0 / 3.0, 2.7e-8, 123456.789};
  const std::vector<float> ddy(ddy_double.begin(), ddy_double.end());
  const record rec{ddy.data(), 4, 0.01, ddy_double.data()};
  for (precision mode : {precision::single, precision::double_precision}) {
    SCOPED_TRACE(mode == precision::single ? "single" : "double");
    const histories h = history(rec, 0.0, 0.05, mode, start::legacy);
    ASSERT_EQ(4u, h.acc.size());
    for (std::size_t i = 0; i < 4; ++i) {
      // Under the single rule each expected value is the double rounded to float and widened back;
      // under double it is unchanged.
      const double want = mode == precision::single
                              ? static_cast<double>(static_cast<float>(ddy_double[i]))
                              : ddy_double[i];
      EXPECT_TRUE(same_bits("acc", want, h.acc[i])) << "sample " << i;
      EXPECT_EQ(0.0, h.vel[i]);
      EXPECT_EQ(0.0, h.dis[i]);
    }
  }
}

}  // namespace
}  // namespace spectra::engine::test
