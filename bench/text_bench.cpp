// The number texts of spectra-batch, both ways: the CSV's shortest texts of spectra in double and
// single, and the records' values read from AT2 and column text. Items are numbers, so results
// read as numbers per second; each benchmark checks once, before timing, that its numbers read
// back, or were read, exactly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "batch/output.h"
#include "records/at2.h"
#include "records/columns.h"
#include "records/text.h"

namespace {

// Spectral values as a run prints them: full 53-bit fractions, magnitudes 2^-14 to 2^2.
std::vector<double> spectral_values(std::size_t n) {
  std::mt19937_64 bits(20261215);
  std::vector<double> v(n);
  for (double& x : v) {
    const double fraction = static_cast<double>(bits() >> 11) * 0x1p-53;
    x = std::ldexp(1.0 + fraction, static_cast<int>(bits() % 17) - 14);
  }
  return v;
}

// A decaying mix of sines, as examples/make_records writes, at 0.005 s.
std::vector<double> motion(std::size_t n) {
  std::vector<double> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * 0.005;
    const double envelope = t < 2.0 ? t / 2.0 : std::exp(-0.15 * (t - 2.0));
    a[i] = 0.2 * envelope * (std::sin(9.0 * t) + 0.5 * std::sin(21.0 * t + 2.0));
  }
  return a;
}

// Returns the values that `texts` hold, read by the C library.
std::vector<double> read_back(const std::vector<std::string>& texts) {
  std::vector<double> v;
  for (const std::string& t : texts) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

void number_text(benchmark::State& state, bool single) {
  const std::vector<double> values = spectral_values(4096);
  std::string line;
  for (const double v : values) {
    line.clear();
    spectra::batch::append_number(line, v, single);
    const bool exact = single ? std::strtof(line.c_str(), nullptr) == static_cast<float>(v)
                              : std::strtod(line.c_str(), nullptr) == v;
    if (!exact) {
      state.SkipWithError(("does not read back: " + line).c_str());
      return;
    }
  }
  for (auto _ : state) {
    line.clear();
    for (const double v : values) {
      spectra::batch::append_number(line, v, single);
      line += ',';
    }
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK_CAPTURE(number_text, double, false);
BENCHMARK_CAPTURE(number_text, single, true);

// An AT2 file of 8000 samples, five "%15.7E" values a line, as the database writes them.
void read_at2(benchmark::State& state) {
  const std::vector<double> a = motion(8000);
  std::string text =
      "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, 1/1/2000, GENERATED, 090\n"
      "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=   8000, DT=   .0050 SEC\n";
  std::vector<std::string> texts;
  char buf[32];
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%15.7E", a[i]);
    text += buf;
    texts.emplace_back(buf);
    if (i % 5 == 4) text += '\n';
  }
  const spectra::records::read_result r = spectra::records::read_at2(text, "bench.AT2");
  if (r.error || r.records.size() != 1 || r.records[0].acc != read_back(texts)) {
    state.SkipWithError("the AT2 values differ from the C library's");
    return;
  }
  for (auto _ : state) {
    spectra::records::read_result got = spectra::records::read_at2(text, "bench.AT2");
    benchmark::DoNotOptimize(got.records.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(a.size()));
}
BENCHMARK(read_at2);

// Two columns, time and acceleration, "%.3f,%.7E" a line.
void read_columns(benchmark::State& state) {
  const std::vector<double> a = motion(8000);
  std::string text = "# time (s), acceleration (g)\n";
  std::vector<std::string> texts;
  char buf[64];
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.7E", a[i]);
    texts.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.3f,%s\n", static_cast<double>(i) * 0.005,
                  texts.back().c_str());
    text += buf;
  }
  const spectra::records::read_result r =
      spectra::records::read_columns(text, "bench.csv", std::nullopt);
  if (r.error || r.records.size() != 1 || r.records[0].acc != read_back(texts)) {
    state.SkipWithError("the column values differ from the C library's");
    return;
  }
  for (auto _ : state) {
    spectra::records::read_result got =
        spectra::records::read_columns(text, "bench.csv", std::nullopt);
    benchmark::DoNotOptimize(got.records.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * a.size()));
}
BENCHMARK(read_columns);

// One field at a time, as the readers' general path takes them.
void parse_number(benchmark::State& state) {
  const std::vector<double> a = motion(8000);
  std::vector<std::string> texts;
  char buf[32];
  for (const double v : a) {
    std::snprintf(buf, sizeof buf, "%.7E", v);
    texts.emplace_back(buf);
  }
  const std::vector<double> want = read_back(texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    double x = 0;
    if (spectra::records::detail::parse_number(texts[i], x) !=
            spectra::records::detail::number_status::ok ||
        x != want[i]) {
      state.SkipWithError(("misread: " + texts[i]).c_str());
      return;
    }
  }
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : texts) {
      double x = 0;
      spectra::records::detail::parse_number(t, x);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(parse_number);

}  // namespace

BENCHMARK_MAIN();
