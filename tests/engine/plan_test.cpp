// Tests of the engine's work split and kept coefficients: one record spread over the periods at
// any thread count, and a coefficient_plan reused across calls, grids and callers, each giving the
// scalar loop's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "response/oscillator.h"
#include "tests/engine/compare.h"

namespace spectra::engine::test {
namespace {

// One record's cells by the one-oscillator recurrences, as compute lays them out.
table scalar_cells(const record& rec, std::span<const double> periods,
                   std::span<const double> dampings, precision mode) {
  // Builds the expected table cell by cell from the one-oscillator routines, so compute's split
  // over threads and its plan can be checked against it bit for bit.
  table t;
  t.records = 1;
  t.dampings = static_cast<int>(dampings.size());
  t.periods = static_cast<int>(periods.size());
  const std::size_t cells = dampings.size() * periods.size();
  // Each of the five arrays gets dampings × periods zeros before any cell is written; for example,
  // 2 dampings × 203 periods gives 406 cells.
  for (auto* v : {&t.sa, &t.sv, &t.sd, &t.psa, &t.psv}) v->assign(cells, 0.0);
  // Single arithmetic integrates the samples rounded to float once here, and every cell reuses
  // that same copy.
  std::vector<float> rounded(rec.ddy_double, rec.ddy_double + rec.nn);
  for (int d = 0; d < t.dampings; ++d) {
    for (int p = 0; p < t.periods; ++p) {
      const std::size_t i = t.at(0, d, p);
      const double period = periods[static_cast<std::size_t>(p)];
      const double h = dampings[static_cast<std::size_t>(d)];
      if (mode == precision::single) {
        const float w = response::omega_of(static_cast<float>(period));
        const response::peaks<float> s = response::integrate_single(
            static_cast<float>(h), w, static_cast<float>(rec.dt), rounded.data(), rec.nn, 0,
            start::legacy, nullptr, nullptr, nullptr);
        // The pseudo-values are formed in double from the float ω and the float sd, then rounded
        // once to float.
        const double ww = w;
        t.sa[i] = s.sa, t.sv[i] = s.sv, t.sd[i] = s.sd;
        t.psa[i] = static_cast<float>(ww * ww * static_cast<double>(s.sd));
        t.psv[i] = static_cast<float>(ww * static_cast<double>(s.sd));
      } else {
        // Double arithmetic derives its coefficients from h, ω and dt afresh for each cell, with
        // no plan involved.
        const double w = response::omega_double(period);
        const response::peaks<double> s = response::integrate_double(
            response::compute_double_coefficients(h, w, rec.dt), rec.dt, rec.ddy_double, rec.nn, 0,
            start::legacy, nullptr, nullptr, nullptr);
        t.sa[i] = s.sa, t.sv[i] = s.sv, t.sd[i] = s.sd;
        t.psa[i] = w * w * s.sd;
        t.psv[i] = w * s.sd;
      }
    }
  }
  return t;
}

// A record of `nn` samples in double.
std::vector<double> samples(int nn, unsigned seed) {
  // Widens synthetic's float samples to double, so each double holds exactly a float value.
  const std::vector<float> s = synthetic(nn, seed);
  return {s.begin(), s.end()};
}

// Log-spaced periods: a count that leaves the last chunk of periods part empty.
std::vector<double> periods_of(int count, double first) {
  std::vector<double> p;
  // Period k is first·1.02^k; with 203 periods from 0.02 s, the last is about 0.02·54.6 ≈ 1.09 s.
  for (int k = 0; k < count; ++k) p.push_back(first * std::pow(1.02, k));
  return p;
}

class split_on_path : public ::testing::TestWithParam<isa> {
 protected:
  void SetUp() override {
    // A path the running processor cannot execute is skipped, not failed.
    if (!isa_available(GetParam())) GTEST_SKIP() << "this processor lacks " << isa_name(GetParam());
  }
};

TEST_P(split_on_path, one_record_over_the_periods_at_any_thread_count_with_or_without_a_plan) {
  const std::vector<double> acc = samples(1200, 3);
  const record rec{nullptr, 1200, 0.01, acc.data()};
  const std::vector<double> periods = periods_of(203, 0.02);
  const double dampings[] = {0.05, 0.3};
  for (precision mode : {precision::single, precision::double_precision}) {
    const table expected = scalar_cells(rec, periods, dampings, mode);
    // One plan per arithmetic, shared by all three thread counts, so the plan calls at 3 and 8
    // threads find coefficients already kept from the run at 1 thread.
    coefficient_plan plan;
    for (int threads : {1, 3, 8}) {
      // Without a plan, then twice with one: computed into it, then taken from it.
      for (int use = 0; use < 3; ++use) {
        SCOPED_TRACE(std::string(mode == precision::single ? "single" : "double") + ", threads " +
                     std::to_string(threads) + ", call " + std::to_string(use));
        request req;
        req.records = {&rec, 1};
        req.periods = periods;
        req.dampings = dampings;
        req.mode = mode;
        req.threads = threads;
        req.path = GetParam();
        req.plan = use == 0 ? nullptr : &plan;
        const result out = compute(req);
        ASSERT_TRUE(out.ok()) << out.error;
        // The cells must match the scalar loop's bits, whatever the thread count and whether or
        // not a plan is used.
        ASSERT_TRUE(same_tables(expected, out.values));
      }
    }
  }
}

// Instantiates the suite once for each isa that every_isa() lists, each named by path_name.
INSTANTIATE_TEST_SUITE_P(paths, split_on_path, ::testing::ValuesIn(every_isa()), path_name);

// A plan met by other grids in turn: sampling intervals (two in one call), periods, dampings and
// arithmetic each get their own coefficients, never another grid's.
TEST(coefficient_plan, keeps_grids_apart) {
  const std::vector<double> a = samples(700, 4), b = samples(500, 5);
  const record records[] = {{nullptr, 700, 0.01, a.data()}, {nullptr, 500, 0.02, b.data()}};
  // The two grids share their first nine periods, so they differ only in count and in the later
  // periods.
  const std::vector<double> long_grid = periods_of(70, 0.05), short_grid = periods_of(9, 0.05);
  const std::vector<double> five = {0.05}, two = {0.02};
  // Points at the vectors declared above, so that each grid names its periods and dampings without
  // copying them.
  struct grid {
    std::span<const record> records;
    const std::vector<double>* periods;
    const std::vector<double>* dampings;
    precision mode;
  };
  // Grid 1 adds the 0.02 s record to grid 0, and grid 2 keeps only that record; grids 3 to 5 each
  // change one thing from grid 1: the period count, the damping or the arithmetic.
  const grid grids[] = {
      {{records, 1}, &long_grid, &five, precision::double_precision},
      {records, &long_grid, &five, precision::double_precision},
      {{records + 1, 1}, &long_grid, &five, precision::double_precision},
      {records, &short_grid, &five, precision::double_precision},
      {records, &long_grid, &two, precision::double_precision},
      {records, &long_grid, &five, precision::single},
  };
  coefficient_plan plan;
  // The second round meets each grid after the plan has already seen all six.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t g = 0; g < std::size(grids); ++g) {
      SCOPED_TRACE("round " + std::to_string(round) + ", grid " + std::to_string(g));
      request req;
      req.records = grids[g].records;
      req.periods = *grids[g].periods;
      req.dampings = *grids[g].dampings;
      req.mode = grids[g].mode;
      req.threads = 2;
      // The reference is the same request without a plan, and the comparison is bit for bit.
      const result alone = compute(req);
      req.plan = &plan;
      const result kept = compute(req);
      ASSERT_TRUE(alone.ok() && kept.ok());
      ASSERT_TRUE(same_tables(alone.values, kept.values));
    }
  }
}

// Callers on several threads sharing one plan over two grids get what each gets alone.
TEST(coefficient_plan, shared_by_concurrent_callers) {
  const std::vector<double> a = samples(600, 6);
  const record rec{nullptr, 600, 0.01, a.data()};
  const std::vector<double> first = periods_of(100, 0.03), second = periods_of(77, 0.04);
  const double damping = 0.05;
  auto request_of = [&](const std::vector<double>& periods) {
    request req;
    req.records = {&rec, 1};
    req.periods = periods;
    req.dampings = {&damping, 1};
    req.mode = precision::double_precision;
    req.threads = 2;
    return req;
  };
  // Both references are computed on this thread, without a plan, before any caller starts.
  const result alone[] = {compute(request_of(first)), compute(request_of(second))};
  coefficient_plan plan;
  // Eight callers: even ones use the 100-period grid and odd ones the 77-period grid, each calling
  // three times and keeping the last result.
  std::vector<result> got(8);
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < got.size(); ++c) {
    // c is captured by value because the loop moves on before the thread runs; everything else is
    // shared by reference and outlives the threads because of the joins below.
    callers.emplace_back([&, c] {
      request req = request_of(c % 2 == 0 ? first : second);
      req.plan = &plan;
      for (int again = 0; again < 3; ++again) got[c] = compute(req);
    });
  }
  // All threads are joined before got is read; each thread writes only its own element.
  for (std::thread& t : callers) t.join();
  for (std::size_t c = 0; c < got.size(); ++c) {
    SCOPED_TRACE("caller " + std::to_string(c));
    ASSERT_TRUE(got[c].ok());
    // c % 2 picks the reference for the grid that this caller used.
    ASSERT_TRUE(same_tables(alone[c % 2].values, got[c].values));
  }
}

}  // namespace
}  // namespace spectra::engine::test
