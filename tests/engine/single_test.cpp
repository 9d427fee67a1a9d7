// Tests of the engine's single arithmetic: the program's grid against RESP bit for bit, any
// periods against the scalar loop, and histories against RESP's arrays, on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "response/oscillator.h"
#include "response/resp.h"
#include "response/sweep.h"
#include "tests/engine/compare.h"

namespace spectra::engine::test {
namespace {

using response::capacity;
using response::first_period_index;
using response::last_period_index;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// The smallest positive subnormal float; it is added to the second record of the subnormal case so
// those samples are not exact multiples of 1e-39.
constexpr float tiny = std::numeric_limits<float>::denorm_min();

// Records of one case, laid out as the program's table: column j2 at (j2 - 1) * capacity.
struct grid_case {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  float h, dt;
  // nn samples are integrated per record, and nrec columns of capacity floats are allocated.
  int nn, nrec;
  // Writes the records into the zeroed table. Samples past nn in each column stay zero.
  std::function<void(std::vector<float>& ddy, int nn)> fill;
};

void realistic(std::vector<float>& ddy, int nn) {
  // Fills every column the vector holds. The loop bound is ddy.size(), not nrec, so a table of
  // nrec * capacity floats gets nrec records, seeded 1, 2, and so on, so no two records are alike.
  for (std::size_t j2 = 0; j2 * capacity < ddy.size(); ++j2) {
    test_data::synthetic_record(ddy.data() + j2 * capacity, nn, static_cast<unsigned>(j2 + 1));
  }
}

// Cases include degenerate arguments (zero or negative damping and sampling interval, zero to two
// samples) and special sample values. The sweep must give RESP's bits for each case.
const grid_case grid_cases[] = {
    {"realistic records", 0.05f, 0.01f, 1000, 2, realistic},
    {"undamped, coarse dt", 0.0f, 0.02f, 300, 1, realistic},
    {"critical damping", 1.0f, 0.01f, 50, 1, realistic},
    {"overcritical damping", 1.5f, 0.01f, 50, 1, realistic},
    {"negative damping overflows at short periods", -0.05f, 0.02f, 800, 1, realistic},
    {"zero sampling interval", 0.05f, 0.0f, 50, 1, realistic},
    {"negative sampling interval", 0.05f, -0.01f, 50, 1, realistic},
    {"no sample", 0.05f, 0.01f, 0, 2, realistic},
    {"one sample", 0.05f, 0.01f, 1, 1, realistic},
    {"two samples", 0.05f, 0.01f, 2, 1, realistic},
    {"NaN, negative NaN and a NaN payload", 0.05f, 0.01f, 200, 2,
     [](std::vector<float>& ddy, int nn) {
       realistic(ddy, nn);
       // Index 120 is a sample inside record 1, which has nn = 200.
       ddy[120] = nan;
       // Offsets from capacity address record 2. This is its sample at index 30, a NaN with the
       // sign bit set.
       ddy[capacity + 30] = -nan;
       // A NaN with a payload of its own, per the case name. It is compared bit for bit, so a path
       // that turns it into the default NaN fails.
       ddy[capacity + 31] = std::bit_cast<float>(0x7FC01234u);
     }},
    {"infinities, first and last sample", 0.05f, 0.01f, 200, 2,
     [](std::vector<float>& ddy, int nn) {
       realistic(ddy, nn);
       // Index 199 is the last of record 1's 200 samples. Index capacity is the first sample of
       // record 2.
       ddy[199] = inf;
       ddy[capacity] = -inf;
     }},
    {"subnormal samples", 0.05f, 0.01f, 300, 2,
     [](std::vector<float>& ddy, int nn) {
       for (int i = 0; i < nn; ++i) {
         // Record 1 holds multiples of 1e-36 from -3 to 3. Record 2 holds multiples of 1e-39 from
         // -5 to 5, below the smallest normal float, plus tiny.
         ddy[static_cast<std::size_t>(i)] = static_cast<float>(i % 7 - 3) * 1e-36f;
         ddy[capacity + static_cast<std::size_t>(i)] =
             static_cast<float>(i % 11 - 5) * 1e-39f + tiny;
       }
     }},
};

// Each instance runs one instruction set. SetUp skips the instances whose instruction set this
// processor lacks, so they are reported as skipped instead of run.
class engine_on_path : public ::testing::TestWithParam<isa> {
 protected:
  void SetUp() override {
    if (!isa_available(GetParam())) {
      GTEST_SKIP() << "this processor lacks " << isa_name(GetParam());
    }
  }
};

// The thread counts every path runs at: one, an uneven split, and all processors.
constexpr int thread_counts[] = {1, 3, 0};

TEST_P(engine_on_path, legacy_sweep_matches_RESP_bit_for_bit) {
  for (const grid_case& k : grid_cases) {
    SCOPED_TRACE(k.name);
    // Column j2 starts at (j2 - 1) * capacity. Two records take 2 * capacity cells.
    const std::size_t cells = static_cast<std::size_t>(k.nrec) * capacity;
    std::vector<float> ddy(cells, 0.0f);
    k.fill(ddy, k.nn);
    // The outputs start at -1, and so does the expected value for indices outside the period
    // range. Those cells must therefore still read -1 after the sweep.
    std::vector<float> period(capacity, 0.0f), sa1(cells, -1.0f), sv1(cells, -1.0f),
        sd1(cells, -1.0f);
    std::vector<float> acc(capacity), vel(capacity), dis(capacity);
    // The first scratch pointer is null. The acc, vel and dis arrays are reused below as RESP's
    // work arrays once the sweep has returned.
    const response::sweep_scratch scratch{nullptr, acc.data(), vel.data(), dis.data()};
    // The same input and output tables are swept again at each thread count. Each run must
    // reproduce RESP's bits.
    for (int threads : thread_counts) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      sweep_legacy(k.h, k.dt, k.nn, ddy.data(), k.nrec, period.data(), sa1.data(), sv1.data(),
                   sd1.data(), scratch, threads, GetParam());
      for (int j2 = 1; j2 <= k.nrec; ++j2) {
        const float* column = ddy.data() + static_cast<std::size_t>(j2 - 1) * capacity;
        for (int j = 1; j <= capacity; ++j) {
          // Flat index of period j in record j2. For example, j2 = 2 and j = 1 give i = capacity.
          const std::size_t i = static_cast<std::size_t>(j2 - 1) * capacity + j - 1;
          float sa = -1.0f, sv = -1.0f, sd = -1.0f;
          // Only indices from first_period_index to last_period_index are computed. Outside that
          // range sa, sv and sd keep -1, matching the untouched outputs.
          if (j >= response::first_period_index && j <= response::last_period_index) {
            // The period table must hold period_of(j) exactly, not a value recomputed another way.
            ASSERT_TRUE(same_bits("period", response::period_of(j), period[j - 1]));
            // RESP reads this record's column directly. It gets capacity as the length of its work
            // arrays.
            response::RESP(k.h, response::omega_of(response::period_of(j)), k.dt, k.nn, column,
                           acc.data(), vel.data(), dis.data(), capacity, sa, sv, sd);
          }
          SCOPED_TRACE("period index " + std::to_string(j) + ", record " + std::to_string(j2));
          ASSERT_TRUE(same_bits("sa", sa, sa1[i]));
          ASSERT_TRUE(same_bits("sv", sv, sv1[i]));
          ASSERT_TRUE(same_bits("sd", sd, sd1[i]));
        }
      }
    }
  }
}

// Records of their own lengths and intervals, several dampings, through the checked entry.
TEST_P(engine_on_path, checked_grid_matches_RESP_for_each_record_and_damping) {
  // The records are of unequal lengths: b has a single sample, and d carries a NaN in its middle.
  const std::vector<float> a = synthetic(700, 1), b = synthetic(1, 2), c = synthetic(333, 3);
  std::vector<float> d = synthetic(500, 4);
  d[250] = nan;
  const record records[] = {{a.data(), 700, 0.01},
                            {b.data(), 1, 0.02},
                            {c.data(), 333, 0.005},
                            {d.data(), 500, 0.01},
                            {a.data(), 2, 0.01}};
  // Includes an undamped oscillator (0.0) next to light and heavy damping.
  const double dampings[] = {0.05, 0.0, 0.3};
  std::vector<double> periods;
  // Periods are listed from the last index down. Output index p follows this reversed order, not
  // the grid's.
  for (int j = response::last_period_index; j >= response::first_period_index; --j)
    periods.push_back(static_cast<double>(response::period_of(j)));
  // Sized to the longest record, 700 samples, and passed to RESP as its array length.
  std::vector<float> acc(700), vel(700), dis(700);
  for (int threads : thread_counts) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    request req;
    req.records = records;
    req.periods = periods;
    req.dampings = dampings;
    req.threads = threads;
    req.path = GetParam();
    // mode and initial are left at their defaults. The test expects exactly RESP's single, legacy
    // results from them.
    const result out = compute(req);
    ASSERT_TRUE(out.ok()) << out.error;
    for (int r = 0; r < 5; ++r) {
      for (int dd = 0; dd < 3; ++dd) {
        for (int p = 0; p < static_cast<int>(periods.size()); ++p) {
          const record& rec = records[r];
          const float period = static_cast<float>(periods[static_cast<std::size_t>(p)]);
          const float w = response::omega_of(period);
          float sa, sv, sd;
          response::RESP(static_cast<float>(dampings[dd]), w, static_cast<float>(rec.dt), rec.nn,
                         rec.ddy, acc.data(), vel.data(), dis.data(), 700, sa, sv, sd);
          // at(r, dd, p) gives the flat index shared by the sa, sv, sd, psa and psv tables.
          const std::size_t i = out.values.at(r, dd, p);
          SCOPED_TRACE("record " + std::to_string(r) + ", damping " + std::to_string(dd) +
                       ", period " + std::to_string(period));
          ASSERT_TRUE(same_bits("sa", sa, static_cast<float>(out.values.sa[i])));
          ASSERT_TRUE(same_bits("sv", sv, static_cast<float>(out.values.sv[i])));
          ASSERT_TRUE(same_bits("sd", sd, static_cast<float>(out.values.sd[i])));
          // psa is w² · sd, formed in double from the single values and rounded once to float. For
          // a period of 1, w ≈ 6.2832, so sd = 0.01 gives psa ≈ 0.3948.
          const float psa = static_cast<float>(static_cast<double>(w) * static_cast<double>(w) *
                                               static_cast<double>(sd));
          const float psv = static_cast<float>(static_cast<double>(w) * static_cast<double>(sd));
          ASSERT_TRUE(same_bits("psa", psa, static_cast<float>(out.values.psa[i])));
          ASSERT_TRUE(same_bits("psv", psv, static_cast<float>(out.values.psv[i])));
        }
      }
    }
  }
}

// Periods in any order, repeated, zero, tiny and huge, in both arithmetics, from rest or not,
// with and without a tail, against the scalar loop over the same formulas.
TEST_P(engine_on_path, any_periods_match_the_scalar_loop) {
  // Contains repeats (1.0 and 0.0 twice) and extremes. In single, 1e-30 still gives a finite w of
  // about 6.3e30. 1e-300 rounds to 0.0f, so the single branch treats it as a zero period while the
  // double branch does not.
  const double periods[] = {1.0,   0.0,  0.05, 1.0,    1e-30, 3.7,    0.013, 1e6,
                            0.002, 15.0, 1e-3, 1e-300, 40.0,  7.5e-3, 0.0,   2.0};
  std::vector<float> a = synthetic(900, 5), b = synthetic(400, 6);
  // b's infinity sits at sample 100, inside its 400 samples.
  b[100] = inf;
  // The third record is a's first sample alone.
  const record records[] = {{a.data(), 900, 0.01}, {b.data(), 400, 0.02}, {a.data(), 1, 0.01}};
  const double dampings[] = {0.02, 0.2};
  // Every combination of arithmetic, start, tail and thread count is checked. The expected values
  // are recomputed for each one.
  for (precision mode : {precision::single, precision::double_precision}) {
    for (start initial : {start::legacy, start::rest}) {
      for (double tail : {0.0, 3.0}) {
        for (int threads : thread_counts) {
          SCOPED_TRACE(std::string(mode == precision::single ? "single" : "double") +
                       (initial == start::legacy ? ", legacy" : ", rest") + ", tail " +
                       std::to_string(tail) + ", threads " + std::to_string(threads));
          request req;
          req.records = records;
          req.periods = periods;
          req.dampings = dampings;
          req.mode = mode;
          req.initial = initial;
          req.tail = tail;
          req.threads = threads;
          req.path = GetParam();
          const result out = compute(req);
          ASSERT_TRUE(out.ok()) << out.error;
          for (int r = 0; r < 3; ++r) {
            const record& rec = records[r];
            for (int d = 0; d < 2; ++d) {
              for (int p = 0; p < 16; ++p) {
                SCOPED_TRACE("record " + std::to_string(r) + ", damping " + std::to_string(d) +
                             ", period " + std::to_string(periods[p]));
                double sa, sv, sd, psa, psv;
                if (mode == precision::single) {
                  const float period = static_cast<float>(periods[p]);
                  const float dt = static_cast<float>(rec.dt);
                  // A zero tail adds no samples. Otherwise tail_samples turns the tail length and
                  // dt into extra samples for integrate_single.
                  const int extra = tail == 0.0 ? 0 : response::tail_samples(tail, dt);
                  // Zero period, including 1e-300 once rounded to single: sa and psa are the peak
                  // raise_peak keeps over the ground samples, and sv, sd and psv are zero.
                  if (period == 0.0f) {
                    float g = 0.0f;
                    for (int i = 0; i < rec.nn; ++i) response::raise_peak(g, rec.ddy[i]);
                    sa = psa = g;
                    sv = sd = psv = 0.0;
                  } else {
                    const float w = response::omega_of(period);
                    const response::peaks<float> s = response::integrate_single(
                        static_cast<float>(dampings[d]), w, dt, rec.ddy, rec.nn, extra, initial,
                        nullptr, nullptr, nullptr);
                    sa = s.sa;
                    sv = s.sv;
                    sd = s.sd;
                    const double ww = w;
                    // Rounded to float and then held in double, as the engine's single results are
                    // before being compared.
                    psa = static_cast<float>(ww * ww * static_cast<double>(s.sd));
                    psv = static_cast<float>(ww * static_cast<double>(s.sd));
                  }
                } else {
                  const int extra = tail == 0.0 ? 0 : response::tail_samples(tail, rec.dt);
                  if (periods[p] == 0.0) {
                    float g = 0.0f;
                    for (int i = 0; i < rec.nn; ++i) response::raise_peak(g, rec.ddy[i]);
                    sa = psa = g;
                    sv = sd = psv = 0.0;
                  } else {
                    // 2π over the period in double. Unlike the single branch, 1e-300 here gives a
                    // finite w of about 6.3e300.
                    const double w = 6.283185307179586 / periods[p];
                    const response::peaks<double> s = response::integrate_double(
                        response::compute_double_coefficients(dampings[d], w, rec.dt), rec.dt,
                        rec.ddy, rec.nn, extra, initial, nullptr, nullptr, nullptr);
                    sa = s.sa;
                    sv = s.sv;
                    sd = s.sd;
                    psa = w * w * s.sd;
                    psv = w * s.sd;
                  }
                }
                const std::size_t i = out.values.at(r, d, p);
                ASSERT_TRUE(same_bits("sa", sa, out.values.sa[i]));
                ASSERT_TRUE(same_bits("sv", sv, out.values.sv[i]));
                ASSERT_TRUE(same_bits("sd", sd, out.values.sd[i]));
                ASSERT_TRUE(same_bits("psa", psa, out.values.psa[i]));
                ASSERT_TRUE(same_bits("psv", psv, out.values.psv[i]));
              }
            }
          }
        }
      }
    }
  }
}

// Grids that end a block with any number of vectors, of every instruction set's width, and
// grids of several blocks: each oscillator as the scalar loop gives it, in both arithmetics.
TEST_P(engine_on_path, every_count_of_periods_in_a_block_matches_the_scalar_loop) {
  // The counts sit at, just below and just above multiples of 8 up to 48, plus larger counts that
  // fill several blocks.
  const int counts[] = {1,  2,  3,  4,  5,  7,  8,  9,  12, 15, 16, 17, 20, 23, 24,
                        25, 31, 32, 33, 39, 40, 41, 47, 48, 49, 56, 63, 95, 97, 111};
  const std::vector<float> a = synthetic(700, 7);
  const record records[] = {{a.data(), 700, 0.01}};
  const double damping = 0.05;
  for (precision mode : {precision::single, precision::double_precision}) {
    for (int count : counts) {
      std::vector<double> periods;
      // Distinct positive periods, for example p = 3 gives 0.131. The zero-period branch is never
      // taken.
      for (int p = 0; p < count; ++p) periods.push_back(0.02 + 0.037 * p);
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(mode == precision::single ? "single, " : "double, ") +
                     std::to_string(count) + " periods, threads " + std::to_string(threads));
        request req;
        req.records = records;
        req.periods = periods;
        req.dampings = {&damping, 1};
        req.mode = mode;
        req.initial = start::legacy;
        req.threads = threads;
        req.path = GetParam();
        const result out = compute(req);
        ASSERT_TRUE(out.ok()) << out.error;
        for (int p = 0; p < count; ++p) {
          SCOPED_TRACE("period " + std::to_string(p));
          const std::size_t i = out.values.at(0, 0, p);
          double sa, sv, sd;
          if (mode == precision::single) {
            // The reference integrates all 700 samples with no tail, from the legacy start, at dt
            // 0.01.
            const response::peaks<float> s = response::integrate_single(
                static_cast<float>(damping),
                response::omega_of(static_cast<float>(periods[static_cast<std::size_t>(p)])), 0.01f,
                a.data(), 700, 0, start::legacy, nullptr, nullptr, nullptr);
            sa = s.sa;
            sv = s.sv;
            sd = s.sd;
          } else {
            const double w = 6.283185307179586 / periods[static_cast<std::size_t>(p)];
            const response::peaks<double> s = response::integrate_double(
                response::compute_double_coefficients(damping, w, 0.01), 0.01, a.data(), 700, 0,
                start::legacy, nullptr, nullptr, nullptr);
            sa = s.sa;
            sv = s.sv;
            sd = s.sd;
          }
          ASSERT_TRUE(same_bits("sa", sa, out.values.sa[i]));
          ASSERT_TRUE(same_bits("sv", sv, out.values.sv[i]));
          ASSERT_TRUE(same_bits("sd", sd, out.values.sd[i]));
        }
      }
    }
  }
}

// Samples given in double: the double arithmetic reads them as they are, the single rule rounds
// them to single first.
TEST_P(engine_on_path, double_samples_are_read_in_double_and_rounded_by_the_single_rule) {
  const std::vector<float> a = synthetic(700, 11);
  std::vector<double> wide(a.begin(), a.end());
  // Each sample is shifted slightly off its widened single value, so results from reading wide
  // unrounded differ from those of reading the rounded copy.
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] += 1e-9 * std::cos(0.3 * i);
  // Sample 500 lies inside the 700-sample run but past the 400-sample one. Only the longer run
  // meets the NaN.
  wide[500] = std::numeric_limits<double>::quiet_NaN();
  std::vector<float> rounded(wide.begin(), wide.end());
  const double periods[] = {0.0, 0.2, 1.0, 0.03, 5.0};
  const double damping = 0.05;
  for (int n : {700, 400}) {
    SCOPED_TRACE(std::to_string(n) + " samples");
    // This record has no single samples. Its fourth member points to the double samples.
    const record in_double{nullptr, n, 0.01, wide.data()};
    const record in_single{rounded.data(), n, 0.01};
    request req;
    req.records = {&in_double, 1};
    req.periods = periods;
    req.dampings = {&damping, 1};
    req.path = GetParam();
    // This is the default-mode result from the double samples. It must equal the table computed
    // from the samples rounded to single beforehand.
    const result single = compute(req);
    req.records = {&in_single, 1};
    const result expected = compute(req);
    ASSERT_TRUE(single.ok() && expected.ok());
    EXPECT_TRUE(same_tables(expected.values, single.values));

    // The same double record is now computed in the double arithmetic. It is checked against the
    // histories and the scalar integrator.
    req.records = {&in_double, 1};
    req.mode = precision::double_precision;
    const result out = compute(req);
    ASSERT_TRUE(out.ok());
    for (int p = 0; p < 5; ++p) {
      SCOPED_TRACE("period " + std::to_string(periods[p]));
      // history gives the per-sample acc, vel and dis of one oscillator. The peaks below are
      // rebuilt from them.
      const histories h =
          history(in_double, periods[p], damping, precision::double_precision, start::legacy);
      double sa = 0.0, sv = 0.0, sd = 0.0;
      // For nonzero periods the history's first entry is left out of the peaks. For period zero
      // every entry counts.
      for (std::size_t m = p == 0 ? 0 : 1; m < h.acc.size(); ++m) {
        response::raise_peak(sa, h.acc[m]);
        response::raise_peak(sv, h.vel[m]);
        response::raise_peak(sd, h.dis[m]);
      }
      // The peak displacement from the history must also equal integrate_double's own peak for the
      // same samples and omega_double.
      if (p != 0) {
        const response::peaks<double> s = response::integrate_double(
            response::compute_double_coefficients(damping, response::omega_double(periods[p]),
                                                  0.01),
            0.01, wide.data(), n, 0, start::legacy, nullptr, nullptr, nullptr);
        EXPECT_TRUE(same_bits("scalar sd", s.sd, sd));
      }
      EXPECT_TRUE(same_bits("sa", sa, out.values.sa[static_cast<std::size_t>(p)]));
      EXPECT_TRUE(same_bits("sv", sv, out.values.sv[static_cast<std::size_t>(p)]));
      EXPECT_TRUE(same_bits("sd", sd, out.values.sd[static_cast<std::size_t>(p)]));
    }
  }
}

// One instance per instruction set, named by path_name. The unavailable ones skip in SetUp.
INSTANTIATE_TEST_SUITE_P(paths, engine_on_path, ::testing::ValuesIn(every_isa()), path_name);

TEST(engine_history, single_legacy_histories_are_RESPs_arrays) {
  std::vector<float> a = synthetic(600, 7);
  // Sample 400 is reached only by cases whose nn exceeds 400: "realistic" and "NaN sample".
  a[400] = nan;
  const struct {
    const char* name;
    float h, period, dt;
    int nn;
  } cases[] = {
      {"realistic", 0.05f, 0.5f, 0.01f, 600},  {"short period", 0.02f, 0.01f, 0.01f, 300},
      {"one sample", 0.05f, 1.0f, 0.01f, 1},   {"overcritical", 1.2f, 1.0f, 0.01f, 50},
      {"NaN sample", 0.05f, 2.0f, 0.01f, 600},
  };
  std::vector<float> acc(600), vel(600), dis(600);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    float sa, sv, sd;
    const float w = response::omega_of(k.period);
    // RESP fills acc, vel and dis for each of the nn samples. The single legacy history must equal
    // these arrays.
    response::RESP(k.h, w, k.dt, k.nn, a.data(), acc.data(), vel.data(), dis.data(), 600, sa, sv,
                   sd);
    const histories got =
        history({a.data(), k.nn, k.dt}, k.period, k.h, precision::single, start::legacy);
    // The history has one entry per sample, for example a single entry in the "one sample" case.
    ASSERT_EQ(got.acc.size(), static_cast<std::size_t>(k.nn));
    for (int m = 0; m < k.nn; ++m) {
      SCOPED_TRACE("sample " + std::to_string(m));
      // Bits are compared after rounding the history's values to float.
      ASSERT_TRUE(same_bits("acc", acc[m], static_cast<float>(got.acc[m])));
      ASSERT_TRUE(same_bits("vel", vel[m], static_cast<float>(got.vel[m])));
      ASSERT_TRUE(same_bits("dis", dis[m], static_cast<float>(got.dis[m])));
    }
  }
}

}  // namespace
}  // namespace spectra::engine::test
