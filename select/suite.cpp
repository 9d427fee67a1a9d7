// Scaling, criteria and the choice of a suite, on arrays.
#include "select/suite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_map>

namespace spectra::select {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Tells whether `period` lies in `r`; the ends computed as 0.2 T and 2 T (0.2 x 0.8 is
// 0.16000000000000003) keep a grid period printed as 0.16.
bool in_range(double period, period_range r) {
  return period >= r.tmin * (1 - 1e-12) && period <= r.tmax * (1 + 1e-12);
}

// Returns the spectra of the chosen records, each scaled by its factor times `common`.
std::vector<std::vector<double>> scaled_suite(const database& db,
                                              const std::vector<std::size_t>& chosen,
                                              const std::vector<double>& scales, double common) {
  const std::size_t np = db.periods.size();
  std::vector<std::vector<double>> out(chosen.size(), std::vector<double>(np));
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const double* v = db.values.data() + chosen[k] * np;
    for (std::size_t j = 0; j < np; ++j) out[k][j] = scales[k] * common * v[j];
  }
  return out;
}

std::vector<const double*> pointers(const std::vector<std::vector<double>>& suite) {
  std::vector<const double*> p;
  for (const std::vector<double>& s : suite) p.push_back(s.data());
  return p;
}

// Returns the least common factor that brings the mean of the suite to the criterion: 0.9 x
// target over the range, and for EN 1998-1 the target at T = 0; at least 1.
double lifting_factor(criterion c, const std::vector<double>& periods,
                      const std::vector<double>& target, const std::vector<double>& mean,
                      period_range range) {
  double f = 1;
  for (std::size_t j = 0; j < periods.size(); ++j) {
    if (in_range(periods[j], range) && mean[j] > 0) {
      f = std::max(f, 0.9 * target[j] / mean[j]);
    }
    if (c == criterion::en1998_1 && periods[j] == 0 && mean[j] > 0) {
      f = std::max(f, target[j] / mean[j]);
    }
  }
  return f;
}

}  // namespace

std::size_t minimum_count(criterion c) {
  return c == criterion::asce7_16 ? 11 : c == criterion::en1998_1 ? 3 : 1;
}

const char* criterion_text(criterion c) {
  switch (c) {
    case criterion::asce7_16:
      return "ASCE/SEI 7-16 \u00a716.2.3.2 (at least 11 motions, \u00a716.2.2; mean not below "
             "0.9 x target in the range)";
    case criterion::en1998_1:
      return "EN 1998-1:2004 \u00a73.2.3.1.2 (4) (at least 3 accelerograms; mean at T = 0 not "
             "below the target's ag S; mean not below 0.9 x target in the range)";
    case criterion::none:
      break;
  }
  return "none";
}

fit fit_spectrum(const double* v, const double* ln_target, std::size_t n, scale_limits limits) {
  fit f;
  if (n == 0) return f;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(v[i] > 0) || !std::isfinite(v[i])) return f;
    sum += ln_target[i] - std::log(v[i]);
  }
  // d/dk of sum (ln k + ln v - ln t)^2 vanishes at ln k = mean(ln t - ln v).
  double k = std::exp(sum / static_cast<double>(n));
  f.limited = !(k >= limits.low && k <= limits.high);
  k = std::clamp(k, limits.low, limits.high);
  const double ln_k = std::log(k);
  double squares = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::log(v[i]) + ln_k - ln_target[i];
    squares += d * d;
  }
  f.scale = k;
  f.misfit = std::sqrt(squares / static_cast<double>(n));
  return f;
}

check_report check_suite(criterion c, const std::vector<double>& periods,
                         const std::vector<double>& target,
                         const std::vector<const double*>& values, period_range range) {
  check_report r;
  r.code = c;
  r.count = values.size();
  const std::size_t np = periods.size();
  r.mean.assign(np, nan);
  if (!values.empty()) {
    for (std::size_t j = 0; j < np; ++j) {
      double sum = 0;
      for (const double* v : values) sum += v[j];
      r.mean[j] = sum / static_cast<double>(values.size());
    }
  }
  for (std::size_t j = 0; j < np; ++j) {
    if (!(in_range(periods[j], range))) continue;
    const double ratio = r.mean[j] / target[j];
    if (!(ratio >= r.worst_ratio)) {
      r.worst_ratio = ratio;
      r.worst_period = periods[j];
    }
    // Written as !(mean >= ...) so that a mean that cannot be computed fails too.
    if (!(r.mean[j] >= 0.9 * target[j])) r.failing.push_back(j);
  }
  if (c == criterion::en1998_1) {
    for (std::size_t j = 0; j < np; ++j) {
      if (periods[j] != 0) continue;
      r.zero_checked = true;
      r.zero_mean = r.mean[j];
      r.zero_target = target[j];
      r.zero_failed = !(r.mean[j] >= target[j]);
    }
  }
  r.too_few = r.count < minimum_count(c);
  r.passed =
      c == criterion::none || (r.failing.empty() && !r.too_few &&
                               (c != criterion::en1998_1 || (r.zero_checked && !r.zero_failed)));
  return r;
}

selection select_suite(const database& db, const std::vector<double>& target, const request& r) {
  selection s;
  const std::size_t np = db.periods.size();
  std::vector<std::size_t> in;
  for (std::size_t j = 0; j < np; ++j) {
    if (in_range(db.periods[j], r.range)) in.push_back(j);
  }
  if (in.empty()) {
    s.error = "no period of the spectra lies from " + shortest(r.range.tmin) + " s to " +
              shortest(r.range.tmax) + " s";
    return s;
  }
  std::vector<double> ln_target;
  for (const std::size_t j : in) {
    if (!(target[j] > 0) || !std::isfinite(target[j])) {
      s.error = "the target has no value above 0 at " + shortest(db.periods[j]) + " s";
      return s;
    }
    ln_target.push_back(std::log(target[j]));
  }

  // Every record's fit over the periods of the range.
  const std::size_t n = db.records();
  s.fits.resize(n);
  std::vector<double> v(in.size());
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < n; ++k) {
    if (!db.eligible.empty() && !db.eligible[k]) continue;
    const double* row = db.values.data() + k * np;
    for (std::size_t i = 0; i < in.size(); ++i) v[i] = row[in[i]];
    s.fits[k] = fit_spectrum(v.data(), ln_target.data(), in.size(), r.limits);
    if (!std::isnan(s.fits[k].misfit)) order.push_back(k);
  }
  s.fitted = order.size();
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return s.fits[a].misfit < s.fits[b].misfit;
  });

  // The best fits in turn, skipping those of an event that has its share: the least sum of
  // misfits under a cap per event, as the caps form a partition matroid.
  std::unordered_map<std::string, std::size_t> per_event;
  for (const std::size_t k : order) {
    if (s.chosen.size() == r.count) break;
    if (r.max_per_event > 0 && !db.events.empty() && !db.events[k].empty()) {
      std::size_t& taken = per_event[db.events[k]];
      if (taken == r.max_per_event) continue;
      ++taken;
    }
    s.chosen.push_back(k);
    s.scales.push_back(s.fits[k].scale);
  }

  std::vector<std::vector<double>> suite = scaled_suite(db, s.chosen, s.scales, 1);
  s.report = check_suite(r.code, db.periods, target, pointers(suite), r.range);
  if (r.suite_factor && !s.chosen.empty()) {
    double f = lifting_factor(r.code, db.periods, target, s.report.mean, r.range);
    // The factor's rounding may leave the mean an ulp short: step it up until it holds.
    for (int step = 0; f > 1 && std::isfinite(f) && step < 64; ++step) {
      suite = scaled_suite(db, s.chosen, s.scales, f);
      check_report again = check_suite(r.code, db.periods, target, pointers(suite), r.range);
      const bool met = again.failing.empty() && !again.zero_failed;
      s.report = std::move(again);
      s.suite_factor = f;
      if (met) break;
      f = std::nextafter(f, std::numeric_limits<double>::infinity());
    }
    for (double& k : s.scales) k *= s.suite_factor;
  }
  return s;
}

}  // namespace spectra::select
