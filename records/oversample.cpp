// Band-limited interpolation of records.
#include "records/oversample.h"

#include <quadmath.h>

#include <memory>
#include <mutex>

namespace spectra::records {

namespace {

struct cplx {
  double re, im;
};

// exp(-2 pi i k / size) for k = 0 to size / 2 - 1 of the largest size asked for so far; a smaller
// power of two takes every (size0 / size)-th.
struct twiddle_table {
  std::size_t size = 0;
  std::vector<cplx> w;
};

// Builds the table of `size` (a power of two, 2 or more): cosines and sines of the first octant
// in quad precision, rounded once, the rest by the exact symmetries of the circle.
std::shared_ptr<const twiddle_table> make_table(std::size_t size) {
  auto t = std::make_shared<twiddle_table>();
  t->size = size;
  t->w.resize(size / 2);
  const __float128 two_pi = 2 * acosq(static_cast<__float128>(-1));
  const std::size_t quarter = size / 4;
  // cos and sin of 2 pi j / size for j = 0 to a quarter turn.
  std::vector<double> c(quarter + 1), s(quarter + 1);
  for (std::size_t j = 0; 2 * j <= quarter; ++j) {
    const __float128 angle = two_pi * static_cast<__float128>(j) / static_cast<__float128>(size);
    c[j] = static_cast<double>(cosq(angle));
    s[j] = static_cast<double>(sinq(angle));
    // cos(pi/2 - x) = sin x and sin(pi/2 - x) = cos x.
    c[quarter - j] = s[j];
    s[quarter - j] = c[j];
  }
  if (size == 2) {
    t->w[0] = {1, 0};
    return t;
  }
  for (std::size_t k = 0; k < size / 2; ++k) {
    // cos(pi - x) = -cos x and sin(pi - x) = sin x beyond a quarter turn.
    const double ck = k <= quarter ? c[k] : -c[size / 2 - k];
    const double sk = k <= quarter ? s[k] : s[size / 2 - k];
    t->w[k] = {ck, -sk};
  }
  return t;
}

// Returns a table that serves `size`: the largest one made so far, kept for later records.
std::shared_ptr<const twiddle_table> table_for(std::size_t size) {
  static std::mutex m;
  static std::shared_ptr<const twiddle_table> kept;
  {
    const std::lock_guard lock(m);
    if (kept && kept->size >= size) return kept;
  }
  std::shared_ptr<const twiddle_table> made = make_table(size);
  const std::lock_guard lock(m);
  if (!kept || kept->size < made->size) kept = made;
  return made;
}

// Transforms `a` (a power of two long) in place: X_k = sum of a_j exp(∓2 pi i jk / n), the sign
// minus forward, plus `inverse`, unscaled. Radix 2, decimation in time, in a fixed order.
void fft(std::vector<cplx>& a, bool inverse) {
  const std::size_t n = a.size();
  if (n < 2) return;
  const std::shared_ptr<const twiddle_table> t = table_for(n);
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2;
    const std::size_t stride = t->size / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t j = 0; j < half; ++j) {
        const cplx w = t->w[j * stride];
        const double wi = inverse ? -w.im : w.im;
        const cplx u = a[i + j];
        const cplx x = a[i + j + half];
        const cplx v{x.re * w.re - x.im * wi, x.re * wi + x.im * w.re};
        a[i + j] = {u.re + v.re, u.im + v.im};
        a[i + j + half] = {u.re - v.re, u.im - v.im};
      }
    }
  }
}

}  // namespace

std::vector<double> oversample(std::span<const double> acc, int factor) {
  const std::size_t n = acc.size();
  const auto f = static_cast<std::size_t>(factor);
  if (n == 0) return {};
  std::size_t m = 2;
  while (m < n) m *= 2;
  if (m > max_oversampled / f) return {};
  std::vector<cplx> x(m, cplx{0, 0});
  for (std::size_t i = 0; i < n; ++i) x[i] = {acc[i], 0};
  fft(x, false);

  // The spectrum spread over m · factor terms: the same frequencies, zeros above the record's
  // Nyquist frequency, whose term goes half to each side so that the result stays real.
  const std::size_t big = m * f;
  const std::size_t half = m / 2;
  std::vector<cplx> y(big, cplx{0, 0});
  for (std::size_t k = 0; k < half; ++k) y[k] = x[k];
  for (std::size_t k = half + 1; k < m; ++k) y[big - m + k] = x[k];
  y[half] = {x[half].re / 2, x[half].im / 2};
  y[big - half] = y[half];
  x = std::vector<cplx>();
  fft(y, true);

  std::vector<double> out((n - 1) * f + 1);
  const auto scale = static_cast<double>(m);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = y[i].re / scale;
  return out;
}

}  // namespace spectra::records
