// Benchmarks of the ground-motion measures: what the measures and the Fourier spectra add to a
// database's spectra (2000 records of 8000 samples, 300 periods, 5 % damping, every processor),
// and Konno–Ohmachi smoothing of 100 frequencies over a 2^16-point spectrum on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "engine/engine.h"
#include "engine/fourier.h"
#include "engine/isa.h"
#include "engine/measures.h"
#include "tests/common/synthetic_record.h"

namespace {

using namespace spectra;

constexpr int records = 2000, samples = 8000;

std::vector<double> log_grid(double from, double to, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    v[static_cast<std::size_t>(i)] = from * std::pow(to / from, i / (count - 1.0));
  return v;
}

struct database {
  database() : samples_of(std::size_t{records} * samples) {
    std::vector<float> one(samples);
    for (int r = 0; r < records; ++r) {
      test_data::synthetic_record(one.data(), samples, static_cast<unsigned>(r));
      double* const at = samples_of.data() + std::size_t(r) * samples;
      for (int i = 0; i < samples; ++i) at[i] = one[static_cast<std::size_t>(i)];
      set.push_back({nullptr, samples, 0.01, at});
    }
  }
  std::vector<double> samples_of;
  std::vector<engine::record> set;
};

const database& db() {
  static const database d;
  return d;
}

void label(benchmark::State& state) {
  state.SetLabel(std::to_string(base::processors_available()) + " processors, " +
                 engine::isa_name(engine::widest_isa()));
}

// The spectra alone: the base the measures are measured against.
void spectra_300_periods(benchmark::State& state) {
  label(state);
  static const std::vector<double> periods = log_grid(0.01, 10.0, 300);
  const double dampings[] = {0.05};
  engine::request req;
  req.records = db().set;
  req.periods = periods;
  req.dampings = dampings;
  req.mode = engine::precision::double_precision;
  for (auto _ : state) {
    const engine::result r = engine::compute(req);
    if (!r.ok()) state.SkipWithError(r.error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(spectra_300_periods)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// Every measure of records, checked once against the plain Arias intensity of record 0.
void measures_of_records(benchmark::State& state) {
  label(state);
  std::vector<engine::measure> names;
  for (const engine::measure_kind& k : engine::measure_kinds) names.push_back(k.id);
  engine::measures_request req;
  req.records = db().set;
  req.names = names;
  req.unit = base::unit::g;
  engine::measures_result r = engine::compute_measures(req);
  double energy = 0;
  const double* a = db().set[0].ddy_double;
  for (int i = 1; i < samples; ++i) energy += (a[i - 1] * a[i - 1] + a[i] * a[i]) / 2 * 0.01;
  const double ia = 3.141592653589793 / (2 * 9.80665) * energy * 9.80665 * 9.80665;
  if (!r.ok() || std::fabs(r.values.values[r.values.at(0, 3)] / ia - 1) > 1e-12) {
    state.SkipWithError("Arias intensity differs from the plain sum");
    return;
  }
  for (auto _ : state) r = engine::compute_measures(req);
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(measures_of_records)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// FAS at 100 log-spaced frequencies, smoothed (argument 1) or not (0).
void fas_of_records(benchmark::State& state) {
  label(state);
  static const std::vector<double> frequencies = log_grid(0.1, 50.0, 100);
  engine::fas_request req;
  req.records = db().set;
  req.frequencies = frequencies;
  if (state.range(0) == 1) req.ko_bandwidth = 40.0;
  engine::fas_result r = engine::compute_fas(req);
  if (!r.ok()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) r = engine::compute_fas(req);
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(fas_of_records)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"ko"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

// Konno–Ohmachi smoothing of 100 frequencies over the 32769 amplitudes of a 2^16-point
// transform, one thread; the window's angles made once, before timing, and the result checked
// against the window summed bin by bin with the C library at one frequency.
void ko_smoothing(benchmark::State& state) {
  constexpr int n = 1 << 16;
  std::vector<float> one(n);
  test_data::synthetic_record(one.data(), n, 7);
  std::vector<double> a(one.begin(), one.end());
  const double dt = 0.005;
  const std::vector<double> amplitudes = engine::fourier_amplitudes(a, dt, n);
  const double df = 1.0 / (n * dt);
  static const std::vector<double> frequencies = log_grid(0.1, 50.0, 100);
  std::vector<double> out = engine::ko_smooth(amplitudes, df, frequencies, 40.0);
  double num = 0, den = 0;
  for (std::size_t k = 1; k < amplitudes.size(); ++k) {
    const double x = 40.0 * std::log10(k * df / frequencies[50]);
    const double w = x == 0 ? 1.0 : std::pow(std::sin(x) / x, 4);
    num += w * amplitudes[k];
    den += w;
  }
  if (std::fabs(out[50] / (num / den) - 1) > 1e-10) {
    state.SkipWithError("smoothing differs from the window summed bin by bin");
    return;
  }
  for (auto _ : state) {
    out = engine::ko_smooth(amplitudes, df, frequencies, 40.0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(ko_smoothing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
