// Writes synthetic ground-motion records in the input formats of spectra-batch, for examples and
// benchmarks: make_records DIR COUNT SAMPLES writes COUNT PEER-style AT2 files (in g, dt 0.005 s)
// of SAMPLES values each, and one two-column and one one-column text file of the first record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double dt = 0.005;

// A decaying mix of three sines with a phase and scale of its own per record: deterministic, so
// every platform writes the same digits (printed to 7 significant digits as the database does).
std::vector<double> record(int k, int samples) {
  std::vector<double> a(static_cast<std::size_t>(samples));
  const double scale = 0.05 + 0.3 * ((k * 37) % 100) / 100.0;
  for (int i = 0; i < samples; ++i) {
    const double t = i * dt;
    const double envelope = t < 2.0 ? t / 2.0 : std::exp(-0.15 * (t - 2.0));
    a[static_cast<std::size_t>(i)] =
        scale * envelope *
        (std::sin(9.0 * t + k) + 0.5 * std::sin(21.0 * t + 2.0 * k) + 0.25 * std::sin(3.1 * t));
  }
  return a;
}

bool write(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR COUNT SAMPLES\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int count = std::atoi(argv[2]);
  const int samples = std::atoi(argv[3]);
  std::filesystem::create_directories(dir);
  char buf[64];
  for (int k = 0; k < count; ++k) {
    const std::vector<double> a = record(k, samples);
    std::string text = "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC " + std::to_string(k) +
                       ", 1/1/2000, GENERATED, 090\nACCELERATION TIME SERIES IN UNITS OF G\n";
    std::snprintf(buf, sizeof buf, "NPTS=%7d, DT=   .0050 SEC\n", samples);
    text += buf;
    for (int i = 0; i < samples; ++i) {
      std::snprintf(buf, sizeof buf, "%15.7E", a[static_cast<std::size_t>(i)]);
      text += buf;
      if (i % 5 == 4 || i + 1 == samples) text += '\n';
    }
    std::snprintf(buf, sizeof buf, "rec%05d.AT2", k);
    if (!write(dir / buf, text)) {
      std::perror(buf);
      return 1;
    }
    if (k == 0) {
      std::string two = "# time (s), acceleration (g)\n", one;
      for (int i = 0; i < samples; ++i) {
        std::snprintf(buf, sizeof buf, "%.3f,%.7E\n", i * dt, a[static_cast<std::size_t>(i)]);
        two += buf;
        std::snprintf(buf, sizeof buf, "%.7E\n", a[static_cast<std::size_t>(i)]);
        one += buf;
      }
      if (!write(dir / "two_columns.csv", two) || !write(dir / "one_column.txt", one)) return 1;
    }
  }
  return 0;
}
