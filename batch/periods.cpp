// Period grids of spectra-batch.
#include "batch/periods.h"

#include <quadmath.h>

#include <charconv>
#include <cmath>
#include <string>

#include "response/sweep.h"

namespace spectra::batch {

namespace {

// Reads all of `text` as one number; false if anything else is there.
bool number(std::string_view text, double& v) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Returns why `t` is no period, or an empty text.
std::string bad_period(double t, std::string_view text) {
  if (!std::isfinite(t) || t < 0) return "not a period of 0 s or more: '" + std::string(text) + "'";
  return {};
}

period_grid legacy(bool single) {
  period_grid g;
  for (int j = response::first_period_index; j <= response::last_period_index; ++j) {
    g.periods.push_back(single ? static_cast<double>(response::period_of(j)) : j / 200.0);
  }
  return g;
}

period_grid log_spaced(std::string_view text) {
  // log:MIN:MAX:N
  period_grid g;
  const std::string_view rest = text.substr(4);
  const auto c1 = rest.find(':');
  const auto c2 = c1 == std::string_view::npos ? c1 : rest.find(':', c1 + 1);
  double lo = 0, hi = 0, n = 0;
  if (c2 == std::string_view::npos || !number(rest.substr(0, c1), lo) ||
      !number(rest.substr(c1 + 1, c2 - c1 - 1), hi) || !number(rest.substr(c2 + 1), n)) {
    g.error = "expected log:MIN:MAX:N, e.g. log:0.01:10:300";
    return g;
  }
  if (!(lo > 0) || !(hi > lo) || !std::isfinite(hi)) {
    g.error = "log spacing needs 0 < MIN < MAX";
    return g;
  }
  if (!(n >= 2) || n != std::floor(n) || n > 1e7) {
    g.error = "log spacing needs a whole number N of 2 or more";
    return g;
  }
  const auto count = static_cast<int>(n);
  // In quad precision, rounded once: the C library's pow may differ in the last bit between
  // processors, and the periods are printed in full.
  const __float128 q_lo = lo;
  const __float128 log_ratio = logq(static_cast<__float128>(hi) / q_lo);
  for (int i = 0; i < count; ++i) {
    const __float128 step = static_cast<__float128>(i) / static_cast<__float128>(count - 1);
    g.periods.push_back(static_cast<double>(q_lo * expq(log_ratio * step)));
  }
  // Both ends exactly as given, whatever pow rounds to.
  g.periods.front() = lo;
  g.periods.back() = hi;
  return g;
}

period_grid listed(std::string_view text, char separator, bool comments) {
  period_grid g;
  long line = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    ++line;
    start = end + 1;
    if (comments) {
      if (const auto hash = item.find('#'); hash != std::string_view::npos)
        item = item.substr(0, hash);
      if (item.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    }
    double t = 0;
    if (!number(item, t)) {
      g.error = (comments ? "line " + std::to_string(line) + ": " : std::string()) +
                "not a number: '" + std::string(item) + "'";
      return g;
    }
    if (std::string why = bad_period(t, item); !why.empty()) {
      g.error = (comments ? "line " + std::to_string(line) + ": " : std::string()) + why;
      return g;
    }
    g.periods.push_back(t);
  }
  if (g.periods.empty()) g.error = "no periods";
  return g;
}

}  // namespace

period_grid parse_periods(std::string_view text, bool single,
                          std::string (*file_text)(const std::string& path, std::string& error)) {
  if (text == "legacy") return legacy(single);
  if (text.starts_with("log:")) return log_spaced(text);
  if (text.starts_with("@")) {
    const std::string path(text.substr(1));
    std::string error;
    const std::string lines = file_text(path, error);
    if (!error.empty()) return {{}, path + ": " + error};
    period_grid g = listed(lines, '\n', true);
    if (!g.error.empty()) g.error = path + ": " + g.error;
    return g;
  }
  return listed(text, ',', false);
}

}  // namespace spectra::batch
