// Names of the spectra a plot draws: the engine's kinds, and RotD.
#include "plot/data.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/kinds.h"

namespace spectra::plot {

// An exact kind name is returned as is; otherwise the text must be rotd plus a percentile from 0
// to 100, rewritten in its shortest form: rotd050 gives rotd50, rotd5 gives rotd05, rotd5.50 gives
// rotd5.5.
std::optional<std::string> spectrum_name(std::string_view text) {
  for (const engine::spectrum_kind& k : engine::spectrum_kinds) {
    if (text == k.name) return std::string(k.name);
  }
  if (text.substr(0, 4) != "rotd" || text.size() == 4) return std::nullopt;
  const std::string_view digits = text.substr(4);
  // Only digits and dots pass, so a sign, an exponent, inf or nan never reaches from_chars; a
  // second dot, as in 1.2.3, fails the end test below.
  if (digits.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  double p = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
  if (ec != std::errc() || end != digits.data() + digits.size() || !(p >= 0 && p <= 100)) {
    return std::nullopt;
  }
  char buf[32];
  const auto [e, ec2] = std::to_chars(buf, buf + sizeof buf, p);
  const std::string percent(buf, e);
  // As spectra-batch names them: whole percentiles below 10 with two digits.
  return "rotd" + (p < 10 && p == std::floor(p) ? "0" + percent : percent);
}

dimension dimension_of(const std::string& name) {
  for (const engine::spectrum_kind& k : engine::spectrum_kinds) {
    if (name != k.name) continue;
    return k.measures == base::quantity::velocity       ? dimension::velocity
           : k.measures == base::quantity::displacement ? dimension::displacement
                                                        : dimension::acceleration;
  }
  return dimension::acceleration;  // RotD: a pseudo-spectral acceleration
}

// A name that is no kind is taken as rotd and its percentile, so it needs at least four
// characters: rotd50 gives RotD50 (PSA of the pair).
std::string long_name(const std::string& name) {
  for (const engine::spectrum_kind& k : engine::spectrum_kinds) {
    if (name == k.name) return std::string(k.title);
  }
  return "RotD" + name.substr(4) + " (PSA of the pair)";
}

double interpolate(const target_spectrum& t, double period) {
  // The periods must be ascending; lower_bound finds the first one not below `period`, so past the
  // end (above the table) and at i = 0 (below it) give NaN.
  const auto it = std::lower_bound(t.period.begin(), t.period.end(), period);
  if (it == t.period.end()) return std::numeric_limits<double>::quiet_NaN();
  const auto i = static_cast<std::size_t>(it - t.period.begin());
  if (t.period[i] == period) return t.value[i];
  if (i == 0) return std::numeric_limits<double>::quiet_NaN();
  const double a = t.period[i - 1], b = t.period[i];
  // A design spectrum rises linearly in T from T = 0.
  const double f =
      a == 0 ? period / b : (std::log(period) - std::log(a)) / (std::log(b) - std::log(a));
  // The values go linearly in f: between periods 0.1 and 1, period 0.316 gives f of about 0.5;
  // between 0 and 0.2, period 0.05 gives f = 0.25.
  return t.value[i - 1] + f * (t.value[i] - t.value[i - 1]);
}

std::string error_text(const input_error& e) {
  return e.line > 0 ? e.path + ":" + std::to_string(e.line) + ": " + e.what
                    : e.path + ": " + e.what;
}

}  // namespace spectra::plot
