// Benchmarks of the spectrum sweep on a full table, 33000 samples by 21 records; items are
// oscillator steps, so rates read as steps per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "response/sweep.h"
#include "tests/common/synthetic_record.h"

namespace {

using namespace spectra::response;
using spectra::engine::every_isa;
using spectra::engine::isa;
using spectra::engine::isa_available;
using spectra::engine::isa_name;

// The benchmarks sweep 21 records, each nn = capacity samples long.
constexpr int records = 21;
constexpr int nn = capacity;
constexpr float h = 0.05f;
constexpr float dt = 0.01f;
// Oscillator steps in one sweep: each of the nn samples is stepped once per period index in the
// swept range and once per record, so the product is what SetItemsProcessed counts per iteration.
constexpr std::int64_t steps_per_sweep =
    std::int64_t{nn} * (last_period_index - first_period_index + 1) * records;

// Output arrays laid out as the sweep writes them: one period per index and, for each spectrum,
// capacity cells per record, column after column.
struct tables {
  std::vector<float> period = std::vector<float>(capacity, 0.0f);
  std::vector<float> sa1 = std::vector<float>(std::size_t{capacity} * records, 0.0f);
  std::vector<float> sv1 = sa1, sd1 = sa1;
  // Equality is bitwise through memcmp, not float ==. The fast paths must match the reference bit
  // for bit, so -0.0 and 0.0 count as different, and a NaN equals a NaN with the same bits.
  bool operator==(const tables& o) const {
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
      return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    return same(period, o.period) && same(sa1, o.sa1) && same(sv1, o.sv1) && same(sd1, o.sd1);
  }
};

struct scratch_arrays {
  // acc, vel and dis are copied from ddy1, which is declared first, so all four have capacity
  // elements.
  std::vector<float> ddy1 = std::vector<float>(capacity), acc = ddy1, vel = ddy1, dis = ddy1;
  sweep_scratch view() { return {ddy1.data(), acc.data(), vel.data(), dis.data()}; }
};

const std::vector<float>& ground() {
  // Built once on first use and shared by every run. Record j2 is synthesized from seed j2, so the
  // columns differ from one another yet are the same on every run.
  static const std::vector<float> ddy = [] {
    std::vector<float> v(std::size_t{capacity} * records);
    for (int j2 = 0; j2 < records; ++j2) {
      spectra::test_data::synthetic_record(v.data() + std::size_t{capacity} * j2, nn,
                                           static_cast<unsigned>(j2));
    }
    return v;
  }();
  return ddy;
}

void run_reference(tables& out) {
  scratch_arrays s;
  sweep_reference(h, dt, nn, ground().data(), records, out.period.data(), out.sa1.data(),
                  out.sv1.data(), out.sd1.data(), s.view());
}

void run_fast(tables& out, int threads, isa path) {
  scratch_arrays s;
  spectra::engine::sweep_legacy(h, dt, nn, ground().data(), records, out.period.data(),
                                out.sa1.data(), out.sv1.data(), out.sd1.data(), s.view(), threads,
                                path);
}

// The reference result, computed once (about 15 s) by whichever benchmark needs it first.
std::unique_ptr<tables>& cached_reference() {
  // Empty until either reference() or reference_sweep stores a result; both fill this same
  // pointer.
  static std::unique_ptr<tables> reference;
  return reference;
}

const tables& reference() {
  if (!cached_reference()) {
    cached_reference() = std::make_unique<tables>();
    run_reference(*cached_reference());
  }
  return *cached_reference();
}

// The whole table, one iteration: a sweep takes about 15 s. Its result becomes the cached
// reference the other benchmarks check against.
void reference_sweep(benchmark::State& state) {
  tables out;
  for (auto _ : state) run_reference(out);
  // If fast_sweep ran first, the cache already holds a reference, and this run must reproduce it
  // exactly.
  if (!cached_reference()) {
    cached_reference() = std::make_unique<tables>(out);
  } else if (!(out == *cached_reference())) {
    state.SkipWithError("reference sweep not reproducible");
  }
  state.SetItemsProcessed(state.iterations() * steps_per_sweep);
}
BENCHMARK(reference_sweep)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Arguments: instruction set, threads (0: all processors).
void fast_sweep(benchmark::State& state) {
  const auto path = static_cast<isa>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  state.SetLabel(isa_name(path));
  tables out;
  // One untimed run is checked against the reference first; on a mismatch the benchmark records an
  // error and times nothing.
  run_fast(out, threads, path);
  if (!(out == reference())) {
    state.SkipWithError("fast sweep differs from the reference");
    return;
  }
  for (auto _ : state) run_fast(out, threads, path);
  state.SetItemsProcessed(state.iterations() * steps_per_sweep);
}
BENCHMARK(fast_sweep)
    ->Apply([](benchmark::internal::Benchmark* b) {
      // Only instruction sets the processor offers are registered, each twice: on one thread, and
      // with 0, on every processor.
      for (isa path : every_isa()) {
        if (!isa_available(path)) continue;
        b->Args({static_cast<std::int64_t>(path), 1});
        b->Args({static_cast<std::int64_t>(path), 0});
      }
    })
    ->ArgNames({"isa", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
