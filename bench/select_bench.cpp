// Benchmarks of spectra-select on 24 000 pairs at the 111 NGA-West2 periods: the selection of 11
// with scaling, a cap per event, the suite factor and ASCE 7's criterion (on one core); the read
// of such a database from spectra-batch's long CSV; and the whole command, read to written
// result and picture. Items are pairs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/select_database.h"
#include "plot/read.h"
#include "select/options.h"

namespace {

using namespace spectra;

constexpr std::size_t pairs = 24000;

void select_11_of_24000(benchmark::State& state) {
  const select::target t = bench::mcer();
  const select::database db = bench::synthetic(t, pairs);
  std::vector<double> target(db.periods.size());
  for (std::size_t j = 0; j < db.periods.size(); ++j) target[j] = t.at(db.periods[j]);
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
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs));
}
BENCHMARK(select_11_of_24000)->Unit(benchmark::kMillisecond);

// The database's CSV in a folder of its own, removed at the end.
struct database_file {
  std::filesystem::path folder;
  std::string path;
  std::size_t bytes = 0;
  database_file() {
    char name[] = "/tmp/select_bench_XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    folder = name;
    path = (folder / "db.csv").string();
    const std::string csv = bench::long_csv(bench::synthetic(bench::mcer(), pairs));
    bytes = csv.size();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(csv.data(), 1, csv.size(), f) != csv.size() ||
        std::fclose(f) != 0) {
      path.clear();
    }
  }
  ~database_file() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

void read_24000_pairs(benchmark::State& state) {
  const database_file db;
  if (db.path.empty()) {
    state.SkipWithError("the database could not be written");
    return;
  }
  const plot::read_result check = plot::read_spectra_file(db.path, std::size_t{4} << 30);
  if (check.error || check.curves.size() != pairs) {
    state.SkipWithError("records lost in the read");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot::read_spectra_file(db.path, std::size_t{4} << 30));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(db.bytes));
}
BENCHMARK(read_24000_pairs)->Unit(benchmark::kMillisecond)->MinTime(2);

// The command of the README: read, scale, select 11 (3 per event), lift to the criterion, check,
// write the result CSV and the SVG; its report (on standard output) goes to /dev/null.
void command_24000_pairs(benchmark::State& state) {
  const database_file db;
  if (db.path.empty()) {
    state.SkipWithError("the database could not be written");
    return;
  }
  const std::string result = (db.folder / "suite.csv").string();
  const std::string svg = (db.folder / "suite.svg").string();
  std::vector<std::string> args = {"spectra-select",
                                   db.path,
                                   "--target",
                                   "asce7:SDS=1.0,SD1=0.6,TL=8,mcer",
                                   "--t1",
                                   "1.2,0.9",
                                   "--max-per-event",
                                   "3",
                                   "--suite-factor",
                                   "-o",
                                   result,
                                   "--plot",
                                   svg};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const select::parsed p = select::parse_options(static_cast<int>(argv.size()), argv.data());
  if (!p.run) {
    state.SkipWithError("the options were refused");
    return;
  }
  std::fflush(stdout);
  const int saved = ::dup(1), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  const auto restore = [&] {
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
  };
  // Checked once before timing: the suite selected and the criterion met.
  if (select::run(*p.run) != 0) {
    restore();
    state.SkipWithError("the command failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(select::run(*p.run));
  }
  restore();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(db.bytes));
}
BENCHMARK(command_24000_pairs)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
