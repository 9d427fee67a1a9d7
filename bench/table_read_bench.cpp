// The interactive program's table read on a full table (33000 rows of a time and 21 samples, as
// the real records print them), each way the rows can be read. Items are rows; each benchmark
// checks once, before timing, that its values equal the free-form read's bit for bit.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/slot.h"
#include "io/table_read.h"

namespace {

constexpr int records = 21;
constexpr int rows = 33000;

const std::string& table_text() {
  static const std::string text = [] {
    std::string t = "time";
    for (int j = 1; j <= records; ++j) t += ",R" + std::to_string(j);
    t += '\n';
    char buf[32];
    for (int i = 0; i < rows; ++i) {
      std::snprintf(buf, sizeof buf, "%.3f", i * 0.005);
      t += buf;
      for (int j = 1; j <= records; ++j) {
        const double a = 1e-4 * std::sin(0.37 * i * j) * std::exp(-1e-4 * i);
        std::snprintf(buf, sizeof buf, ",%.7E", a);
        t += buf;
      }
      t += '\n';
    }
    return t;
  }();
  return text;
}

struct columns {
  std::vector<float> time = std::vector<float>(rows);
  std::array<std::vector<float>, records> ddy;
  std::array<float*, records> at{};
  columns() {
    for (int j = 0; j < records; ++j) {
      ddy[static_cast<std::size_t>(j)].assign(rows, 0.0f);
      at[static_cast<std::size_t>(j)] = ddy[static_cast<std::size_t>(j)].data();
    }
  }
  bool operator==(const columns& o) const {
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
      return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    if (!same(time, o.time)) return false;
    for (std::size_t j = 0; j < ddy.size(); ++j)
      if (!same(ddy[j], o.ddy[j])) return false;
    return true;
  }
};

int read(columns& c, const spectra::io::row_reading& how) {
  spectra::io::file_slot src(spectra::io::slot_data);
  src.attach_memory(table_text(), "t.csv");
  return spectra::io::read_table_from(src, {c.time.data(), c.at.data(), records, rows, {}, nullptr},
                                      how)
      .nn;
}

// Arguments: 0 the free-form read alone, 1 plain rows in one pass, 2 chunks on one thread, 3
// chunks on every processor.
void table_read(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  const char* names[] = {"free-form", "plain rows", "chunks, 1 thread", "chunks, all threads"};
  state.SetLabel(names[way]);
  spectra::io::row_reading how;
  how.plain_rows = way != 0;
  how.chunks = way >= 2;
  how.threads = way == 2 ? 1 : 0;
  columns want, got;
  read(want, {false, false});
  if (read(got, how) != rows || !(got == want)) {
    state.SkipWithError("the read differs from the free-form read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read(got, how));
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(table_read)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
