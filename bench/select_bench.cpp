// Benchmarks of spectra-select: the selection of 11 pairs from 24 000 at the 111 periods with
// scaling, a cap per event, the suite factor and ASCE 7's criterion (on one core); and the read
// of such a database from spectra-batch's long CSV. Items are records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plot/read.h"
#include "select/suite.h"
#include "select/target.h"

namespace {

using namespace spectra;

constexpr std::size_t records = 24000, periods = 111;

// 111 log-spaced periods from 0.01 s to 20 s, the span of the NGA-West2 grid.
std::vector<double> grid() {
  std::vector<double> p(periods);
  for (std::size_t i = 0; i < periods; ++i) {
    p[i] = 0.01 * std::pow(2000.0, static_cast<double>(i) / (periods - 1.0));
  }
  return p;
}

// RotD100-like spectra: the target's shape, a level and a tilt per record, and noise; 800 events
// of 30 records.
select::database synthetic(const select::target& t) {
  select::database db;
  db.periods = grid();
  std::uint32_t state = 2463534242u;
  const auto uniform = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 4294967296.0;
  };
  db.values.reserve(records * periods);
  for (std::size_t k = 0; k < records; ++k) {
    const double level = std::exp(3 * uniform() - 2), tilt = uniform() - 0.5;
    for (const double p : db.periods) {
      db.values.push_back(t.at(p) * level * std::exp(tilt * std::log(p) + 0.3 * (uniform() - 0.5)));
    }
    db.events.push_back(std::string("E").append(std::to_string(k / 30)));
  }
  return db;
}

select::target mcer() { return *select::builtin_target("asce7:SDS=1.0,SD1=0.6,TL=8,mcer").t; }

void select_11_of_24000(benchmark::State& state) {
  const select::target t = mcer();
  const select::database db = synthetic(t);
  std::vector<double> target(periods);
  for (std::size_t j = 0; j < periods; ++j) target[j] = t.at(db.periods[j]);
  select::request r;
  r.count = 11;
  r.max_per_event = 3;
  r.range = {0.2, 3};
  r.code = select::criterion::asce7_16;
  r.suite_factor = true;
  // Checked once before timing: a full suite, meeting the criterion after the suite factor.
  const select::selection check = select::select_suite(db, target, r);
  if (check.chosen.size() != 11 || !check.report.passed) {
    state.SkipWithError("the suite is not full or fails its criterion");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(select::select_suite(db, target, r));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(select_11_of_24000)->Unit(benchmark::kMillisecond);

void read_24000_pairs(benchmark::State& state) {
  const select::target t = mcer();
  const select::database db = synthetic(t);
  std::string csv = "record,damping,period_s,rotd50_g,rotd100_g\n";
  char line[200];
  for (std::size_t k = 0; k < records; ++k) {
    for (std::size_t j = 0; j < periods; ++j) {
      const double v = db.values[k * periods + j];
      std::snprintf(
          line, sizeof line,
          "records/RSN%zu_EVENT_X.AT2+records/RSN%zu_EVENT_Y.AT2,0.05,%.17g,%.17g,%.17g\n", k, k,
          db.periods[j], 0.8 * v, v);
      csv += line;
    }
  }
  if (plot::read_spectra("db.csv", csv).curves.size() != records) {
    state.SkipWithError("records lost in the read");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot::read_spectra("db.csv", csv));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(read_24000_pairs)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
