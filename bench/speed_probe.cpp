// Times the engine where a user waits, for scripts/bench_speed.sh, which builds it against the
// library of each build it compares (so it uses only what every version of the engine has):
//   speed_probe info                      the instruction set the engine runs here
//   speed_probe one THREADS RUNS          one record of 16000 samples, 2991 periods, double
//   speed_probe rotd GRID PLAN RUNS FILE...
//                                         RotD00/50/100 of pairs against the two components'
//                                         spectra, one thread; GRID: nga, log300, legacy, or N
//                                         log-spaced periods; PLAN 1: coefficients kept where
//                                         the engine can keep them; FILE: PATH:A-B,C-D... (the
//                                         records of PATH, from 1, that make pairs), or
//                                         "synthetic" (three pairs)
//   speed_probe records THREADS FILE...   the engine alone on the files' records, as
//                                         spectra-batch computes them (300 log-spaced periods, 3
//                                         dampings, double)
// Each prints the median wall and processor time of RUNS calls (records: one call) in ms.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/periods.h"
#include "engine/engine.h"
#include "engine/rotd.h"
#include "records/read.h"

#if __has_include("engine/coefficients.h")
#define SPECTRA_PROBE_PLAN 1
#endif

namespace {

using namespace spectra;

double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (every thread), in seconds.
double cpu_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct timing {
  double wall, cpu;
};

template <class F>
timing median_of(int runs, F f) {
  std::vector<double> walls, cpus;
  f();  // warm: threads started, pages touched, coefficients kept where a plan keeps them
  for (int i = 0; i < runs; ++i) {
    const double w = wall_now(), c = cpu_now();
    f();
    walls.push_back(wall_now() - w);
    cpus.push_back(cpu_now() - c);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2] * 1e3, cpus[cpus.size() / 2] * 1e3};
}

std::vector<double> log_periods(int count, double lo, double hi) {
  std::vector<double> p;
  for (int i = 0; i < count; ++i)
    p.push_back(count == 1 ? 1.0 : lo * std::pow(hi / lo, i / (count - 1.0)));
  return p;
}

std::vector<double> grid_of(const std::string& name) {
  if (name == "nga") {
    const std::span<const double> p = batch::nga_periods();
    return {p.begin(), p.end()};
  }
  if (name == "log300") return log_periods(300, 0.01, 10.0);
  if (name == "legacy") {
    std::vector<double> p;
    for (int j = 10; j <= 3000; ++j) p.push_back(j / 200.0);
    return p;
  }
  return log_periods(std::atoi(name.c_str()), 0.01, 10.0);
}

// A decaying mix of sines of `nn` samples at 0.005 s, different per seed.
std::vector<double> synthetic(int nn, int seed) {
  std::vector<double> a(static_cast<std::size_t>(nn));
  for (int i = 0; i < nn; ++i) {
    const double t = i * 0.005;
    const double envelope = t < 2.0 ? t / 2.0 : std::exp(-0.15 * (t - 2.0));
    a[static_cast<std::size_t>(i)] =
        0.2 * envelope *
        (std::sin(9.0 * t + seed) + 0.5 * std::sin(21.0 * t + 2.0 * seed) +
         0.25 * std::sin(3.1 * t + 0.5 * seed));
  }
  return a;
}

int one(int threads, int runs) {
  const std::vector<double> acc = synthetic(16000, 1);
  const std::vector<double> periods = grid_of("legacy");
  const double damping = 0.05;
  const engine::record rec{nullptr, 16000, 0.005, acc.data()};
  engine::request req;
  req.records = {&rec, 1};
  req.periods = periods;
  req.dampings = {&damping, 1};
  req.mode = engine::precision::double_precision;
  req.threads = threads;
#ifdef SPECTRA_PROBE_PLAN
  engine::coefficient_plan plan;
  req.plan = &plan;
#endif
  const timing t = median_of(runs, [&] {
    if (!engine::compute(req).ok()) std::exit(1);
  });
  std::printf("%.3f %.3f\n", t.wall, t.cpu);
  return 0;
}

int rotd(const std::string& grid, bool keep, int runs, int files, char** paths) {
  const std::vector<double> periods = grid_of(grid);
  const double damping = 0.05, percentiles[] = {0, 50, 100};
  std::vector<std::vector<double>> samples;
  std::vector<double> dts;
  for (int f = 0; f < files; ++f) {
    const std::string arg = paths[f];
    if (arg == "synthetic") {
      for (int k = 0; k < 6; ++k) {
        samples.push_back(synthetic(16000, k));
        dts.push_back(0.005);
      }
      continue;
    }
    const std::size_t colon = arg.rfind(':');
    const std::string path = arg.substr(0, colon);
    records::read_result r = records::read_file(path, nullptr, std::nullopt);
    if (r.error || colon == std::string::npos) {
      std::fprintf(stderr, "speed_probe: %s: not read\n", path.c_str());
      return 1;
    }
    // A-B,C-D: the records of each pair, from 1.
    for (const char* at = arg.c_str() + colon + 1; *at != '\0';) {
      char* end = nullptr;
      for (int side = 0; side < 2; ++side) {
        const long k = std::strtol(at, &end, 10) - 1;
        if (k < 0 || static_cast<std::size_t>(k) >= r.records.size()) return 1;
        samples.push_back(r.records[static_cast<std::size_t>(k)].acc);
        dts.push_back(r.records[static_cast<std::size_t>(k)].dt);
        at = *end == '\0' ? end : end + 1;
      }
    }
  }
  std::vector<engine::record> recs;
  for (std::size_t k = 0; k < samples.size(); ++k)
    recs.push_back({nullptr, static_cast<int>(samples[k].size()), dts[k], samples[k].data()});
  double spectra_cpu = 0, rotd_cpu = 0;
  for (std::size_t k = 0; k + 1 < recs.size(); k += 2) {
    engine::request req;
    req.records = std::span<const engine::record>(&recs[k], 2);
    req.periods = periods;
    req.dampings = {&damping, 1};
    req.mode = engine::precision::double_precision;
    req.threads = 1;
    const engine::component_pair pair{recs[k], recs[k + 1]};
    engine::rotd_request rq;
    rq.pairs = {&pair, 1};
    rq.periods = periods;
    rq.dampings = {&damping, 1};
    rq.percentiles = percentiles;
    rq.threads = 1;
#ifdef SPECTRA_PROBE_PLAN
    engine::coefficient_plan plan;
    req.plan = keep ? &plan : nullptr;
    rq.plan = keep ? &plan : nullptr;
#else
    (void)keep;
#endif
    spectra_cpu += median_of(runs, [&] {
                     if (!engine::compute(req).ok()) std::exit(1);
                   }).cpu;
    rotd_cpu += median_of(runs, [&] {
                  if (!engine::compute_rotd(rq).ok()) std::exit(1);
                }).cpu;
  }
  std::printf("%.3f %.3f %.2f\n", spectra_cpu, rotd_cpu, rotd_cpu / spectra_cpu);
  return 0;
}

int records_alone(int threads, int files, char** paths) {
  std::vector<records::record> all;
  for (int f = 0; f < files; ++f) {
    records::read_result r = records::read_file(paths[f], nullptr, std::nullopt);
    if (r.error) return 1;
    for (records::record& rec : r.records) all.push_back(std::move(rec));
  }
  std::vector<engine::record> recs;
  for (const records::record& r : all)
    recs.push_back({nullptr, static_cast<int>(r.acc.size()), r.dt, r.acc.data()});
  const std::vector<double> periods = log_periods(300, 0.01, 10.0);
  const double dampings[] = {0.02, 0.05, 0.1};
  engine::request req;
  req.records = recs;
  req.periods = periods;
  req.dampings = dampings;
  req.mode = engine::precision::double_precision;
  req.threads = threads;
  const double w = wall_now(), c = cpu_now();
  if (!engine::compute(req).ok()) return 1;
  std::printf("%.3f %.3f\n", (wall_now() - w) * 1e3, (cpu_now() - c) * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "info") {
    std::printf("%s\n", engine::isa_name(engine::widest_isa()));
    return 0;
  }
  if (what == "one" && argc == 4) return one(std::atoi(argv[2]), std::atoi(argv[3]));
  if (what == "rotd" && argc >= 6)
    return rotd(argv[2], std::atoi(argv[3]) != 0, std::atoi(argv[4]), argc - 5, argv + 5);
  if (what == "records" && argc >= 4) return records_alone(std::atoi(argv[2]), argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: speed_probe info | one THREADS RUNS | rotd GRID PLAN RUNS FILE... | "
               "records THREADS FILE...\n");
  return 2;
}
