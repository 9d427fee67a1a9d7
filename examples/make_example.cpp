// Writes the bundled example table: 21 synthetic accelerograms (m/s^2) on one 0.01 s time axis.
//
// Each record is band-limited noise shaped by a rise, hold and decay envelope, scaled to its own
// peak. Only std::mt19937 comes from the library, since its output sequence is fixed by the
// standard; the Gaussian draw and the filters are written out here so every platform writes the
// same digits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int records = 21;
constexpr double dt = 0.01;
constexpr int longest_s = 40;
constexpr int rows = static_cast<int>(longest_s / dt);

// Standard normal deviates by Box-Muller; uniforms strictly inside (0, 1) keep the log finite.
class gauss {
 public:
  explicit gauss(std::uint32_t seed) : gen_(seed) {}

  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = uniform();
    const double u2 = uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double phi = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(phi);
    has_spare_ = true;
    return r * std::cos(phi);
  }

 private:
  double uniform() { return (static_cast<double>(gen_()) + 0.5) / 4294967296.0; }

  std::mt19937 gen_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// Second-order band-pass section (unit gain at f0, none at zero frequency, so no baseline drift).
class band_pass {
 public:
  band_pass(double f0, double q) {
    const double w0 = 2.0 * std::numbers::pi * f0 * dt;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    b0_ = alpha / a0;
    a1_ = -2.0 * std::cos(w0) / a0;
    a2_ = (1.0 - alpha) / a0;
  }

  double step(double x) {
    const double y = b0_ * x - b0_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, a1_, a2_;
  double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// Rise to full strength by 10 % of the duration, hold to 35 %, decay to 2 % at the end,
// with a one-second cosine taper so the record meets its zero padding without a step.
double envelope(double t, double duration) {
  const double t1 = 0.10 * duration;
  const double t2 = 0.35 * duration;
  double e = 1.0;
  if (t < t1) {
    e = (t / t1) * (t / t1);
  } else if (t > t2) {
    e = std::exp(-std::log(50.0) * (t - t2) / (duration - t2));
  }
  const double left = duration - t;
  if (left < 1.0) e *= 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(left, 0.0));
  return e;
}

std::vector<double> make_record(int k) {
  // Permutations of 0..20 (8 and 5 are prime to 21) spread durations and peaks over the set.
  const double duration = 20.0 + (k * 8 % 21);          // 20 to 40 s
  const double peak = 0.5 + 4.5 * (k * 5 % 21) / 20.0;  // 0.5 to 5 m/s^2
  const double f0 = 1.0 + 7.0 * (k * 11 % 21) / 20.0;   // dominant frequency, 1 to 8 Hz
  const int samples = static_cast<int>(duration / dt + 0.5);

  gauss noise(20240u + static_cast<std::uint32_t>(k));
  band_pass first(f0, 0.8);
  band_pass second(f0, 0.8);
  std::vector<double> a(rows, 0.0);
  double largest = 0.0;
  for (int i = 0; i < samples; ++i) {
    a[i] = second.step(first.step(noise.next())) * envelope(i * dt, duration);
    largest = std::max(largest, std::abs(a[i]));
  }
  for (double& x : a) x *= peak / largest;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "example.csv";
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }

  // Seven stations, three components each; labels fit the reader's 10 characters.
  static const char* const stations[] = {"ALB", "BRK", "CHV", "DLT", "ESK", "FRN", "GLD"};
  static const char* const components[] = {"N", "E", "Z"};
  std::fputs("time", out);
  for (const char* station : stations) {
    for (const char* component : components) std::fprintf(out, ",%s_%s", station, component);
  }
  std::fputc('\n', out);

  std::vector<std::vector<double>> acc;
  for (int k = 0; k < records; ++k) acc.push_back(make_record(k));

  for (int i = 0; i < rows; ++i) {
    std::fprintf(out, "%.2f", i * dt);
    for (const auto& record : acc) {
      // Padding after a record's end is an exact zero, written short.
      if (record[i] == 0.0) {
        std::fputs(",0", out);
      } else {
        std::fprintf(out, ",%.5g", record[i]);
      }
    }
    std::fputc('\n', out);
  }
  if (std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
