// Benchmarks of the engine library (the program's sweep through it is in sweep_bench.cpp): the
// double arithmetic against the single rule, and a database-shaped load. Items are oscillator
// steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "engine/engine.h"
#include "engine/rotd.h"
#include "response/oscillator.h"
#include "response/sweep.h"
#include "tests/common/synthetic_record.h"

namespace {

using namespace spectra;
using engine::isa;
using response::capacity;

// The program's full table: 21 records of 33000 samples.
// Log-spaced periods from 0.01 to 10 s.
std::vector<double> log_periods(int count) {
  std::vector<double> p(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    p[static_cast<std::size_t>(i)] = 0.01 * std::pow(1000.0, i / (count - 1.0));
  return p;
}

// Records of `nn` samples at 0.01 s, each one different.
struct record_set {
  record_set(int count, int nn) : samples(std::size_t(count) * std::size_t(nn)) {
    for (int r = 0; r < count; ++r) {
      float* const at = samples.data() + std::size_t(r) * std::size_t(nn);
      test_data::synthetic_record(at, nn, static_cast<unsigned>(r));
      records.push_back({at, nn, 0.01});
    }
  }
  std::vector<float> samples;
  std::vector<engine::record> records;
};

// Returns whether cells of the records listed in `which` equal the scalar loop's bit for bit.
bool matches_scalar_loop(const engine::request& req, const engine::table& t,
                         const std::vector<int>& which) {
  for (int r : which) {
    const engine::record& rec = req.records[static_cast<std::size_t>(r)];
    for (int d = 0; d < t.dampings; ++d) {
      const double damping = req.dampings[static_cast<std::size_t>(d)];
      for (int p = 0; p < t.periods; ++p) {
        const double period = req.periods[static_cast<std::size_t>(p)];
        double sa, sv, sd;
        if (req.mode == engine::precision::single) {
          const auto s = response::integrate_single(static_cast<float>(damping),
                                                    response::omega_of(static_cast<float>(period)),
                                                    static_cast<float>(rec.dt), rec.ddy, rec.nn, 0,
                                                    req.initial, nullptr, nullptr, nullptr);
          sa = s.sa, sv = s.sv, sd = s.sd;
        } else {
          const auto s = response::integrate_double(
              response::compute_double_coefficients(damping, response::omega_double(period),
                                                    rec.dt),
              rec.dt, rec.ddy, rec.nn, 0, req.initial, nullptr, nullptr, nullptr);
          sa = s.sa, sv = s.sv, sd = s.sd;
        }
        const std::size_t i = t.at(r, d, p);
        if (std::memcmp(&sa, &t.sa[i], sizeof sa) != 0 ||
            std::memcmp(&sv, &t.sv[i], sizeof sv) != 0 ||
            std::memcmp(&sd, &t.sd[i], sizeof sd) != 0) {
          return false;
        }
      }
    }
  }
  return true;
}

// Arguments: arithmetic (0 single, 1 double), instruction set; one thread, 32 records of 8000
// samples, 300 periods, one damping: enough steps that the coefficients (quad precision in the
// double arithmetic) take a small share.
void double_against_single(benchmark::State& state) {
  const auto mode =
      state.range(0) == 0 ? engine::precision::single : engine::precision::double_precision;
  const auto path = static_cast<isa>(state.range(1));
  state.SetLabel(std::string(mode == engine::precision::single ? "single " : "double ") +
                 engine::isa_name(path));
  static const record_set set(32, 8000);
  static const std::vector<double> periods = log_periods(300);
  const double damping = 0.05;
  engine::request req;
  req.records = set.records;
  req.periods = periods;
  req.dampings = {&damping, 1};
  req.mode = mode;
  req.threads = 1;
  req.path = path;
  engine::result out = engine::compute(req);
  if (!out.ok() || !matches_scalar_loop(req, out.values, {0, 1, 2, 3})) {
    state.SkipWithError("result differs from the scalar loop");
    return;
  }
  for (auto _ : state) out = engine::compute(req);
  state.SetItemsProcessed(state.iterations() * 32 * 8000 * 300);
}
BENCHMARK(double_against_single)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (isa path : engine::every_isa()) {
        if (!engine::isa_available(path)) continue;
        b->Args({0, static_cast<std::int64_t>(path)});
        b->Args({1, static_cast<std::int64_t>(path)});
      }
    })
    ->ArgNames({"double", "isa"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A database: 2000 records of 8000 samples, 300 log-spaced periods from 0.01 to 10 s, 3
// dampings, on every processor. Argument: arithmetic (0 single, 1 double).
void database(benchmark::State& state) {
  const auto mode =
      state.range(0) == 0 ? engine::precision::single : engine::precision::double_precision;
  const int cores = base::processors_available();
  state.SetLabel(std::string(mode == engine::precision::single ? "single " : "double ") +
                 engine::isa_name(engine::widest_isa()) + ", " + std::to_string(cores) +
                 " processors");
  static const record_set set(2000, 8000);
  static const std::vector<double> periods = log_periods(300);
  const double dampings[] = {0.02, 0.05, 0.1};
  engine::request req;
  req.records = set.records;
  req.periods = periods;
  req.dampings = dampings;
  req.mode = mode;
  engine::result out = engine::compute(req);
  std::vector<int> sample;
  for (int r = 0; r < 2000; r += 97) sample.push_back(r);
  if (!out.ok() || !matches_scalar_loop(req, out.values, sample)) {
    state.SkipWithError("result differs from the scalar loop");
    return;
  }
  for (auto _ : state) out = engine::compute(req);
  const std::int64_t steps = std::int64_t{2000} * 8000 * 300 * 3;
  state.SetItemsProcessed(state.iterations() * steps);
  state.counters["steps_per_core"] = benchmark::Counter(
      static_cast<double>(steps) / cores, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(database)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// A pair of 33000 samples at the 2991 legacy periods, one thread: RotD00, RotD50, RotD100
// (argument 1) against the two components' plain spectra (argument 0), in double.
void rotd_pair(benchmark::State& state) {
  static const record_set set(2, 33000);
  static const std::vector<double> periods = [] {
    std::vector<double> p;
    for (int j = response::first_period_index; j <= response::last_period_index; ++j)
      p.push_back(j / 200.0);
    return p;
  }();
  const double dampings[] = {0.05};
  const double percentiles[] = {0, 50, 100};
  state.SetLabel(engine::isa_name(engine::widest_isa()));
  if (state.range(0) == 0) {
    engine::request req;
    req.records = set.records;
    req.periods = periods;
    req.dampings = dampings;
    req.mode = engine::precision::double_precision;
    req.threads = 1;
    for (auto _ : state) benchmark::DoNotOptimize(engine::compute(req));
  } else {
    const engine::component_pair pair{set.records[0], set.records[1]};
    engine::rotd_request req;
    req.pairs = std::span(&pair, 1);
    req.periods = periods;
    req.dampings = dampings;
    req.percentiles = percentiles;
    req.threads = 1;
    for (auto _ : state) benchmark::DoNotOptimize(engine::compute_rotd(req));
  }
}
BENCHMARK(rotd_pair)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"rotd"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
