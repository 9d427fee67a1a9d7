// The SVG picture of spectra, written as text: grouping by damping, the axes' ranges, the panels'
// layout, the target check, then each panel and the legend.
#include "plot/svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace spectra::plot {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<const char*, 6> palette = {"#1f4e9c", "#c62828", "#2e7d32",
                                                "#6a1b9a", "#ef6c00", "#00838f"};
constexpr std::array<const char*, max_labelled_records> record_palette = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
    "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939"};

// ---------------------------------------------------------------- text of the picture

// Appends `v` with at most two decimals: a hundredth of a pixel is below any renderer's reach.
void num(std::string& out, double v) {
  char buf[32];
  if (std::fabs(v) < 0.005) v = 0;  // no "-0"
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  char* e = end;
  while (e > buf && e[-1] == '0') --e;
  if (e > buf && e[-1] == '.') --e;
  out.append(buf, e);
}

std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A period at an axis end: three digits are enough to read it.
std::string end_label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::string escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string damping_text(double h) {
  return std::isnan(h) ? "damping not recorded" : "damping " + label(h * 100) + " %";
}

const char* stat_name(statistic s) {
  return s == statistic::mean ? "mean" : s == statistic::geomean ? "geometric mean" : "median";
}

bool is_rotd(const std::string& spectrum) { return spectrum.rfind("rotd", 0) == 0; }

// Sa, PSA, RotD50, ...: the name of a spectrum where the long one does not fit.
std::string short_name(const std::string& spectrum) {
  if (is_rotd(spectrum)) return "RotD" + spectrum.substr(4);
  if (spectrum.size() == 2) return std::string(1, 'S') + spectrum[1];
  std::string out = spectrum;
  for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void text(std::string& out, double x, double y, const char* cls, const char* anchor, int size,
          std::string_view s, const char* extra = "") {
  out += "<text class=\"";
  out += cls;
  out += "\" x=\"";
  num(out, x);
  out += "\" y=\"";
  num(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  out += "\" font-size=\"" + std::to_string(size) + "\"";
  out += extra;
  out += ">" + escape(s) + "</text>\n";
}

void segment(std::string& out, const char* cls, double x1, double y1, double x2, double y2,
             const char* style, double value) {
  out += "<line class=\"";
  out += cls;
  out += "\" data-value=\"" + label(value) + "\" x1=\"";
  num(out, x1);
  out += "\" y1=\"";
  num(out, y1);
  out += "\" x2=\"";
  num(out, x2);
  out += "\" y2=\"";
  num(out, y2);
  out += "\" ";
  out += style;
  out += "/>\n";
}

// ---------------------------------------------------------------- axes

// One axis: data range [lo, hi] onto pixels [p0, p1].
struct axis {
  double lo = 0, hi = 1;
  bool log = false;
  double p0 = 0, p1 = 1;

  double at(double v) const {
    const double f = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                         : (v - lo) / (hi - lo);
    // Rounding only: the ranges hold everything drawn.
    return std::clamp(p0 + f * (p1 - p0), std::min(p0, p1), std::max(p0, p1));
  }
};

struct tick {
  double value;
  bool major;
};

// Ticks of a log axis from `lo` to `hi` (positive, finite): every decade with its minor ticks,
// or over many decades every few decades alone, so that labels stay apart.
std::vector<tick> log_ticks(double lo, double hi) {
  std::vector<tick> ticks;
  // Finite positive doubles have decimal exponents from -324 to 308.
  const int e0 = static_cast<int>(std::clamp(std::floor(std::log10(lo)), -330.0, 330.0));
  const int e1 = static_cast<int>(std::clamp(std::ceil(std::log10(hi)), -330.0, 330.0));
  const int every = std::max(1, (e1 - e0 + 11) / 12);
  for (int e = e0; e <= e1; ++e) {
    if (every > 1 && e % every != 0) continue;
    for (int m = 1; m <= (every > 1 ? 1 : 9); ++m) {
      const double v = m * std::pow(10.0, e);
      if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back({v, m == 1});
    }
  }
  return ticks;
}

// Nice linear step near a fifth of `span`.
double nice_step(double span) {
  const double raw = span / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * mag >= raw * 0.999) return m * mag;
  }
  return 10 * mag;
}

// Tells whether a point can be drawn; beyond drawable_limit the axes' arithmetic would overflow.
bool drawable(double t, double v, bool log_y) {
  return t > 0 && t <= drawable_limit && std::fabs(v) <= drawable_limit && (!log_y || v > 0);
}

// ---------------------------------------------------------------- grouping

// Records at one damping in one panel, and their statistic.
struct group {
  double damping = nan;
  std::vector<const curve*> members;
  bool same_grid = true;
  bool lines = true;
  const char* colour = palette[0];
  summary sum;  // when same_grid
};

bool same_periods(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6 * std::max(std::fabs(a[i]), std::fabs(b[i]))) return false;
  }
  return true;
}

bool same_damping(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The dampings of the curves that have any of `panels`, ascending, the unknown damping last.
std::vector<double> dampings_of(const std::vector<curve>& curves,
                                const std::vector<std::string>& panels) {
  std::vector<double> out;
  for (const curve& c : curves) {
    bool drawn = false;
    for (const std::string& p : panels) drawn = drawn || c.value.count(p) > 0;
    if (!drawn) continue;
    if (std::none_of(out.begin(), out.end(), [&](double h) { return same_damping(h, c.damping); }))
      out.push_back(c.damping);
  }
  std::sort(out.begin(), out.end(), [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a);
    return a < b;
  });
  return out;
}

// Groups the curves that have `spectrum` by damping, each with its statistic.
std::vector<group> groups_of(const std::vector<curve>& curves, const std::string& spectrum,
                             const std::vector<double>& dampings, const figure& f) {
  std::vector<group> groups;
  for (std::size_t i = 0; i < dampings.size(); ++i) {
    group g;
    g.damping = dampings[i];
    g.colour = palette[i % palette.size()];
    for (const curve& c : curves) {
      if (c.value.count(spectrum) && same_damping(c.damping, g.damping)) g.members.push_back(&c);
    }
    if (g.members.empty()) continue;
    for (const curve* c : g.members) {
      if (!same_periods(c->period, g.members[0]->period)) g.same_grid = false;
    }
    // Without a statistic the lines must stay, however many.
    g.lines = g.members.size() <= max_record_lines || !g.same_grid;
    if (g.same_grid) {
      std::vector<const std::vector<double>*> values;
      for (const curve* c : g.members) values.push_back(&c->value.at(spectrum));
      g.sum = summarise(values, f.stat, f.band);
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

// ---------------------------------------------------------------- ranges

// The period axis: the positive periods of the records drawn; the target is cut to it.
axis period_axis(const std::vector<curve>& curves, const std::vector<std::string>& panels) {
  axis x;
  x.log = true;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  for (const curve& c : curves) {
    if (std::none_of(panels.begin(), panels.end(), [&](const auto& p) { return c.value.count(p); }))
      continue;
    for (const double t : c.period) {
      if (t > 0 && t <= drawable_limit) {
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
    }
  }
  if (!(hi > 0)) lo = 0.1, hi = 10;
  if (hi <= lo * 1.0001) lo /= 2, hi *= 2;
  x.lo = lo;
  x.hi = hi;
  return x;
}

// The target's points within the period axis, cut at its ends where the target goes on.
std::pair<std::vector<double>, std::vector<double>> target_in(const target_spectrum& t,
                                                              const axis& x) {
  std::vector<double> tt, tv;
  const auto add = [&](double period, double value) {
    if (std::isfinite(value)) {
      tt.push_back(period);
      tv.push_back(value);
    }
  };
  add(x.lo, interpolate(t, x.lo));
  for (std::size_t i = 0; i < t.period.size(); ++i) {
    if (t.period[i] > x.lo && t.period[i] < x.hi) add(t.period[i], t.value[i]);
  }
  add(x.hi, interpolate(t, x.hi));
  return {tt, tv};
}

// The value axis of a panel: everything drawn in it, with its ticks.
axis value_axis(const std::vector<group>& groups, const std::string& spectrum,
                const target_spectrum* target, const axis& x, bool log_y,
                std::vector<tick>& ticks) {
  axis y;
  y.log = log_y;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const auto take = [&](double t, double v) {
    if (drawable(t, v, log_y)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };
  for (const group& g : groups) {
    if (g.lines) {
      for (const curve* c : g.members) {
        const std::vector<double>& v = c->value.at(spectrum);
        for (std::size_t i = 0; i < v.size(); ++i) take(c->period[i], v[i]);
      }
    }
    if (!g.same_grid) continue;
    const std::vector<double>& t = g.members[0]->period;
    for (std::size_t i = 0; i < t.size(); ++i) {
      take(t[i], g.sum.centre[i]);
      if (g.members.size() > 1) {
        take(t[i], g.sum.low[i]);
        take(t[i], g.sum.high[i]);
      }
    }
  }
  if (target) {
    const auto [tt, tv] = target_in(*target, x);
    for (std::size_t i = 0; i < tt.size(); ++i) {
      take(tt[i], tv[i]);
      take(tt[i], 0.9 * tv[i]);
    }
  }
  if (log_y) {
    if (!(hi > 0)) lo = 0.1, hi = 1;
    y.lo = std::pow(10.0, std::floor(std::log10(lo)));
    y.hi = std::pow(10.0, std::ceil(std::log10(hi)));
    if (y.hi <= y.lo) y.hi = y.lo * 10;
    ticks = log_ticks(y.lo, y.hi);
  } else {
    if (!(hi >= lo)) lo = 0, hi = 1;
    lo = std::min(lo, 0.0);
    if (hi <= lo) hi = lo + 1;
    const double step = nice_step(hi - lo);
    y.lo = std::floor(lo / step) * step;
    y.hi = std::ceil(hi / step - 1e-9) * step;
    for (double k = std::round(y.lo / step); k * step <= y.hi + step * 1e-6; k += 1) {
      ticks.push_back({k * step, true});
    }
  }
  return y;
}

// ---------------------------------------------------------------- layout

constexpr double title_h = 48;

// Columns and rows of `n` panels in `w` x `h` pixels: two side by side; three in a row or a
// column, whichever gives panels nearer the usual 3:2; more in a grid with few empty cells.
std::pair<std::size_t, std::size_t> grid_of(std::size_t n, double w, double h) {
  if (n <= 2) return {n, 1};
  if (n == 3) {
    const auto off = [](double aspect) { return std::fabs(std::log(aspect / 1.5)); };
    return off(w / 3 / h) <= off(w / (h / 3)) ? std::pair{std::size_t{3}, std::size_t{1}}
                                              : std::pair{std::size_t{1}, std::size_t{3}};
  }
  const auto c0 = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  std::size_t best = c0;
  for (std::size_t c = c0; c <= c0 + 1; ++c) {
    const std::size_t empty = (n + c - 1) / c * c - n;
    if (empty < (n + best - 1) / best * best - n) best = c;
  }
  return {best, (n + best - 1) / best};
}

// One panel: its spectrum, groups, axes and place.
struct panel {
  std::string spectrum;
  std::vector<group> groups;
  bool with_target = false;
  axis x, y;
  std::vector<tick> yticks;
  double cx = 0, cy = 0;  // top left of its cell
  std::string title;      // of the value axis
};

// Gives the panels' value axes their titles: the long names where every one fits its cell's
// height (at about 0.6 em a character), else the short names.
void title_panels(std::vector<panel>& panels, const figure& f, double cell_h) {
  const auto unit_part = [&](const panel& p) {
    const std::string& unit = f.unit[static_cast<std::size_t>(dimension_of(p.spectrum))];
    return unit.empty() ? std::string() : " [" + unit_text(unit) + "]";
  };
  bool fit = true;
  for (panel& p : panels) {
    p.title = long_name(p.spectrum) + unit_part(p);
    fit = fit && 0.6 * 14 * static_cast<double>(p.title.size()) <= cell_h - 30;
  }
  if (fit) return;
  for (panel& p : panels) p.title = short_name(p.spectrum) + unit_part(p);
}

// ---------------------------------------------------------------- the target check

// Where a group's statistic falls below 0.9 x target: runs of periods, first to last.
struct shortfall {
  std::size_t group;
  std::vector<std::pair<double, double>> runs;
};

// Checks the statistic of the groups at the target's damping against 0.9 x target in the range
// of `f.check`; tells each outcome in `d.notes`.
std::vector<shortfall> check_target(const figure& f, const panel& p, drawing& d) {
  std::vector<shortfall> out;
  const target_spectrum& target = *f.target;
  const auto [tmin, tmax] = *f.check;
  std::size_t checked = 0;
  std::string others;
  for (std::size_t gi = 0; gi < p.groups.size(); ++gi) {
    const group& g = p.groups[gi];
    if (!(std::fabs(g.damping - target.damping) <= 1e-9)) {
      others += (others.empty() ? "" : ", ") + damping_text(g.damping);
      continue;
    }
    const std::string what =
        std::string(stat_name(f.stat)) + ", " + p.spectrum + ", " + damping_text(g.damping);
    if (!g.same_grid) {
      d.notes.push_back("no " + what + " to check against 0.9 x target: the periods differ");
      continue;
    }
    ++checked;
    shortfall s{gi, {}};
    const std::vector<double>& t = g.members[0]->period;
    bool in = false;
    for (std::size_t i = 0; i < t.size() && !f.shortfall; ++i) {
      const double v = g.sum.centre[i];
      const double want = t[i] >= tmin && t[i] <= tmax ? interpolate(target, t[i]) : nan;
      const bool below = std::isfinite(want) && std::isfinite(v) && v < 0.9 * want;
      if (below && in) s.runs.back().second = t[i];
      if (below && !in) s.runs.push_back({t[i], t[i]});
      in = below;
    }
    if (f.shortfall) s.runs = *f.shortfall;
    std::string listing;
    for (const auto& [a, b] : s.runs) {
      listing += (listing.empty() ? "" : ", ") + label(a) + " s to " + label(b) + " s";
    }
    d.notes.push_back(s.runs.empty() ? what + ": at or above 0.9 x target from " + label(tmin) +
                                           " s to " + label(tmax) + " s"
                                     : what + ": below 0.9 x target at " + listing);
    if (!s.runs.empty()) d.check_failed = true;
    out.push_back(std::move(s));
  }
  if (tmin < target.period.front() || tmax > target.period.back()) {
    d.notes.push_back("the target spans " + label(target.period.front()) + " s to " +
                      label(target.period.back()) + " s: no check outside it");
  }
  const std::string target_damping = damping_text(target.damping);
  if (!others.empty()) {
    d.notes.push_back(others + ": drawn, not checked: the target is for " + target_damping);
  }
  if (checked == 0) {
    d.notes.push_back("nothing checked: no " + std::string(stat_name(f.stat)) + " of " +
                      p.spectrum + " at the target's " + target_damping);
    d.check_failed = true;
  }
  return out;
}

// ---------------------------------------------------------------- drawing

// Appends the path data of a polyline.
void append_points(std::string& out, const std::vector<point>& pts, bool first) {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    out += i == 0 ? (first ? "M" : "L") : (i == 1 && first ? "L" : " ");
    num(out, pts[i].x);
    out += ' ';
    num(out, pts[i].y);
  }
}

std::vector<point> mapped(const std::vector<double>& t, const std::vector<double>& v, const axis& x,
                          const axis& y, double factor = 1.0) {
  std::vector<point> pts;
  for (std::size_t i = 0; i < t.size() && i < v.size(); ++i) {
    if (drawable(t[i], v[i] * factor, y.log)) pts.push_back({x.at(t[i]), y.at(v[i] * factor)});
  }
  return thin(pts);
}

void line_path(std::string& out, const std::vector<point>& pts, const std::string& attrs) {
  if (pts.size() < 2) return;
  out += "<path";
  out += attrs;
  out += " d=\"";
  append_points(out, pts, true);
  out += "\"/>\n";
}

std::string box_attrs(const panel& p) {
  return "x=\"" + label(p.x.p0) + "\" y=\"" + label(p.y.p1) + "\" width=\"" +
         label(p.x.p1 - p.x.p0) + "\" height=\"" + label(p.y.p0 - p.y.p1) + "\"";
}

// The axes of a panel: grid, ticks, their labels (the period axis's ends too) and titles.
void draw_axes(std::string& out, const panel& p) {
  const axis& x = p.x;
  const axis& y = p.y;
  out += "<rect class=\"plot-area\" " + box_attrs(p) + " fill=\"#ffffff\" stroke=\"none\"/>\n";
  const char* major_grid = "stroke=\"#d0d0d0\" stroke-width=\"0.8\"";
  const char* minor_grid = "stroke=\"#ececec\" stroke-width=\"0.6\"";
  const char* tick_style = "stroke=\"#000000\" stroke-width=\"1\"";
  // The ends of the period axis are labelled; a decade's label too near one gives way.
  const double end_room = 34;
  text(out, x.p0, y.p0 + 22, "tick-label-x end", "middle", 13, end_label(x.lo));
  text(out, x.p1, y.p0 + 22, "tick-label-x end", "middle", 13, end_label(x.hi));
  for (const tick& t : log_ticks(x.lo, x.hi)) {
    const double px = x.at(t.value);
    segment(out, "grid-x", px, y.p0, px, y.p1, t.major ? major_grid : minor_grid, t.value);
    segment(out, t.major ? "tick-x major" : "tick-x minor", px, y.p0, px, y.p0 + (t.major ? 7 : 4),
            tick_style, t.value);
    if (t.major && px - x.p0 >= end_room && x.p1 - px >= end_room) {
      text(out, px, y.p0 + 22, "tick-label-x", "middle", 13, label(t.value));
    }
  }
  for (const tick& t : p.yticks) {
    const double py = y.at(t.value);
    segment(out, "grid-y", x.p0, py, x.p1, py, t.major ? major_grid : minor_grid, t.value);
    segment(out, t.major ? "tick-y major" : "tick-y minor", x.p0 - (t.major ? 7 : 4), py, x.p0, py,
            tick_style, t.value);
    if (t.major) text(out, x.p0 - 10, py + 4.5, "tick-label-y", "end", 13, label(t.value));
  }
  text(out, (x.p0 + x.p1) / 2, y.p0 + 46, "axis-title-x", "middle", 14, "Period T [s]");
  const double ty = (y.p0 + y.p1) / 2, tx = p.cx + 22;
  text(out, tx, ty, "axis-title-y", "middle", 14, p.title,
       (" transform=\"rotate(-90 " + label(tx) + " " + label(ty) + ")\"").c_str());
}

// Shades where a statistic falls below 0.9 x target, under everything else.
void draw_shortfalls(std::string& out, const panel& p, const std::vector<shortfall>& shortfalls) {
  for (const shortfall& s : shortfalls) {
    for (const auto& [a, b] : s.runs) {
      if (!(b > 0)) continue;  // at T = 0 alone: off the log axis, listed only
      const double xa = a > 0 ? p.x.at(a) : p.x.p0;
      const double xb = std::max(p.x.at(b), std::min(xa + 2, p.x.p1));
      out += "<rect class=\"shortfall\" x=\"";
      num(out, std::min(xa, p.x.p1 - 2));
      out += "\" y=\"";
      num(out, p.y.p1);
      out += "\" width=\"";
      num(out, std::max(xb - xa, 2.0));
      out += "\" height=\"";
      num(out, p.y.p0 - p.y.p1);
      out += "\" fill=\"#e53935\" fill-opacity=\"0.22\"/>\n";
    }
  }
}

// The bands of the groups of more than one record.
void draw_bands(std::string& out, const panel& p) {
  for (const group& g : p.groups) {
    if (!g.same_grid || g.members.size() < 2) continue;
    const std::vector<double>& t = g.members[0]->period;
    std::vector<double> bt, bl, bh;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (drawable(t[i], g.sum.low[i], p.y.log) && drawable(t[i], g.sum.high[i], p.y.log)) {
        bt.push_back(t[i]);
        bl.push_back(g.sum.low[i]);
        bh.push_back(g.sum.high[i]);
      }
    }
    std::vector<point> upper = mapped(bt, bh, p.x, p.y), lower = mapped(bt, bl, p.x, p.y);
    if (upper.size() < 2 || lower.size() < 2) continue;
    std::reverse(lower.begin(), lower.end());
    out += "<path class=\"band\" fill=\"";
    out += g.colour;
    out += "\" fill-opacity=\"0.18\" stroke=\"none\" d=\"";
    append_points(out, upper, true);
    append_points(out, lower, false);
    out += "Z\"/>\n";
  }
}

// The records' lines: grey for one damping, in the damping's colour for several, or each in
// its own colour when labelled.
void draw_records(std::string& out, const panel& p, const std::vector<std::string>& labelled) {
  const bool one = p.groups.size() == 1;
  for (const group& g : p.groups) {
    if (!g.lines) continue;
    out += "<g class=\"records\" fill=\"none\" stroke=\"";
    out += one ? "#8c8c8c" : g.colour;
    out += "\" stroke-width=\"0.7\" stroke-opacity=\"";
    out += one ? "0.7" : "0.35";
    out += "\">\n";
    for (const curve* c : g.members) {
      std::string attrs;
      const auto at = std::find(labelled.begin(), labelled.end(), c->record);
      if (at != labelled.end()) {
        attrs = std::string(" stroke=\"") +
                record_palette[static_cast<std::size_t>(at - labelled.begin())] +
                "\" stroke-opacity=\"0.9\" stroke-width=\"1.2\"";
      }
      line_path(out, mapped(c->period, c->value.at(p.spectrum), p.x, p.y), attrs);
    }
    out += "</g>\n";
  }
}

void draw_target(std::string& out, const panel& p, const target_spectrum& target) {
  const auto [tt, tv] = target_in(target, p.x);
  line_path(out, mapped(tt, tv, p.x, p.y),
            " class=\"target\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.8\" "
            "stroke-dasharray=\"9 5\"");
  line_path(out, mapped(tt, tv, p.x, p.y, 0.9),
            " class=\"target-90\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.6\" "
            "stroke-dasharray=\"1.5 3.5\"");
}

void draw_statistics(std::string& out, const panel& p) {
  for (const group& g : p.groups) {
    if (!g.same_grid) continue;
    const std::string attrs = std::string(" class=\"stat\" fill=\"none\" stroke=\"") + g.colour +
                              "\" stroke-width=\"3\" stroke-linejoin=\"round\"";
    line_path(out, mapped(g.members[0]->period, g.sum.centre, p.x, p.y), attrs);
  }
}

void draw_panel(std::string& out, const panel& p, const figure& f,
                const std::vector<shortfall>& shortfalls,
                const std::vector<std::string>& labelled) {
  out += "<g class=\"panel\" id=\"panel-" + p.spectrum + "\">\n";
  draw_axes(out, p);
  draw_shortfalls(out, p, shortfalls);
  // Bands, then record lines, then target, then the statistics on top.
  draw_bands(out, p);
  draw_records(out, p, labelled);
  if (p.with_target) draw_target(out, p, *f.target);
  draw_statistics(out, p);
  out += "<rect class=\"frame\" " + box_attrs(p) +
         " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  out += "</g>\n";
}

// Cuts a long record name to the `room` characters the legend holds, keeping its end (the
// file's name).
std::string legend_name(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t from = name.size() - (room - 1);
  // Not inside a character of UTF-8.
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xc0) == 0x80) ++from;
  return "\u2026" + name.substr(from);
}

// Breaks `words` after its commas into lines of at most `room` bytes where it can: a built-in
// target's label with its parameters runs far past the legend's edge on one line.
std::vector<std::string> wrapped(const std::string& words, std::size_t room) {
  std::vector<std::string> lines{""};
  std::size_t at = 0;
  while (at < words.size()) {
    const std::size_t comma = words.find(", ", at);
    const std::size_t end = comma == std::string::npos ? words.size() : comma + 1;
    const std::string piece = words.substr(at, end - at);
    if (!lines.back().empty() && lines.back().size() + 1 + piece.size() > room) {
      lines.push_back(piece);
    } else {
      lines.back() += (lines.back().empty() ? "" : " ") + piece;
    }
    at = comma == std::string::npos ? words.size() : comma + 2;
  }
  return lines;
}

// The legend: per damping its records, statistic and band; the labelled records; the target.
class legend {
 public:
  legend(std::string& out, double x, double y) : out_(out), x_(x), y_(y) {}

  void heading(const std::string& words) {
    text(out_, x_, y_ + 4.5, "legend-heading", "start", 13, words, " font-weight=\"bold\"");
    y_ += 22;
  }
  void entry(const std::string& swatch, const std::string& words) {
    out_ += swatch;
    text(out_, x_ + 40, y_ + 4.5, "legend-text", "start", 12, words);
    y_ += 20;
  }
  std::string line(const char* colour, const char* width, const char* extra = "") const {
    return "<line x1=\"" + label(x_) + "\" y1=\"" + label(y_) + "\" x2=\"" + label(x_ + 30) +
           "\" y2=\"" + label(y_) + "\" stroke=\"" + colour + "\" stroke-width=\"" + width + "\"" +
           extra + "/>\n";
  }
  std::string box(const char* colour, const char* opacity) const {
    return "<rect x=\"" + label(x_) + "\" y=\"" + label(y_ - 6) +
           "\" width=\"30\" height=\"12\" fill=\"" + colour + "\" fill-opacity=\"" + opacity +
           "\"/>\n";
  }
  void gap() { y_ += 8; }

 private:
  std::string& out_;
  double x_, y_;
};

// Returns the length of the folders (up to a '/') or the table (up to a '#') that every one of
// several names starts with: the legend shows what tells them apart.
std::size_t shared_prefix(const std::vector<std::string>& names) {
  if (names.size() < 2) return 0;
  std::size_t n = names[0].size();
  for (const std::string& s : names) {
    std::size_t k = 0;
    while (k < n && k < s.size() && s[k] == names[0][k]) ++k;
    n = k;
  }
  while (n > 0 && names[0][n - 1] != '/' && names[0][n - 1] != '#') --n;
  return n;
}

// What the panels hold at one damping, for its legend entries.
struct damping_summary {
  std::size_t records = 0, pairs = 0;
  bool lines = false, statistic = false, differing = false, band = false;
};

damping_summary summary_at(const std::vector<panel>& panels, double damping) {
  damping_summary s;
  for (const panel& p : panels) {
    for (const group& g : p.groups) {
      if (!same_damping(g.damping, damping)) continue;
      std::size_t& count = is_rotd(p.spectrum) ? s.pairs : s.records;
      count = std::max(count, g.members.size());
      s.lines = s.lines || g.lines;
      s.statistic = s.statistic || g.same_grid;
      s.differing = s.differing || !g.same_grid;
      s.band = s.band || (g.same_grid && g.members.size() > 1);
    }
  }
  return s;
}

void draw_legend(std::string& out, const figure& f, const std::vector<panel>& panels,
                 const std::vector<double>& dampings, const std::vector<std::string>& labelled,
                 bool below, double x, double y, double width) {
  // About 0.6 em a character of 12 pixels, after the swatch.
  const auto room = static_cast<std::size_t>(std::max(8.0, (width - 50) / 7.2));
  out += "<g class=\"legend\">\n";
  legend l(out, x, y);
  const std::string stat = stat_name(f.stat);
  for (std::size_t i = 0; i < dampings.size(); ++i) {
    const char* colour = palette[i % palette.size()];
    const damping_summary s = summary_at(panels, dampings[i]);
    l.heading(damping_text(dampings[i]));
    const auto counted = [](std::size_t n, const char* one, const char* many) {
      return n == 0 ? std::string() : std::to_string(n) + (n == 1 ? one : many);
    };
    std::string count = counted(s.records, " record", " records");
    const std::string pairs = counted(s.pairs, " pair", " pairs");
    count += count.empty() || pairs.empty() ? pairs : ", " + pairs;
    if (s.lines) {
      if (labelled.empty())
        l.entry(l.line(dampings.size() == 1 ? "#8c8c8c" : colour, "1"), count);
      else
        l.entry("", count);
    } else {
      l.entry("", count + ": lines left out above " + std::to_string(max_record_lines) + ",");
      l.entry("", "the band and " + stat + " stand for them");
    }
    if (s.statistic) l.entry(l.line(colour, "3"), stat);
    if (s.band) {
      const std::string band = f.band == band_kind::p16_84 ? "16th to 84th percentile"
                               : f.stat == statistic::geomean
                                   ? "\u00b1 one standard deviation of ln"
                                   : stat + " \u00b1 one standard deviation";
      l.entry(l.box(colour, "0.18"), band);
    }
    if (s.differing) l.entry("", "periods differ: no " + stat);
    l.gap();
  }
  const std::size_t shared = shared_prefix(labelled);
  for (std::size_t i = 0; i < labelled.size(); ++i) {
    l.entry(l.line(record_palette[i], "1.6"), legend_name(labelled[i].substr(shared), room));
  }
  if (!labelled.empty()) l.gap();
  if (f.target) {
    const std::string& file = f.target->name;
    const std::vector<std::string> lines = wrapped(
        f.target_label.empty() ? "target: " + file.substr(file.rfind('/') + 1) : f.target_label,
        room);
    l.entry(l.line("#000000", "1.8", " stroke-dasharray=\"9 5\""), lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) l.entry("", lines[i]);
    l.entry(l.line("#000000", "1.6", " stroke-dasharray=\"1.5 3.5\""), "0.9 \u00d7 target");
    if (f.check) {
      const std::string range =
          "0.9 \u00d7 target, " + label(f.check->first) + " s to " + label(f.check->second) + " s";
      if (below) {
        l.entry(l.box("#e53935", "0.22"), stat + " below");
      } else {
        l.entry("", stat + " at or above");
      }
      l.entry("", range);
    }
  }
  out += "</g>\n";
}

// The records to label, in the order they first appear.
std::vector<std::string> labelled_records(const figure& f, const std::vector<curve>& curves) {
  std::vector<std::string> names;
  if (!f.label_records) return names;
  for (const curve& c : curves) {
    if (std::find(names.begin(), names.end(), c.record) == names.end()) names.push_back(c.record);
  }
  if (names.size() > max_labelled_records) names.resize(max_labelled_records);
  return names;
}

}  // namespace

std::vector<point> thin(const std::vector<point>& line) {
  if (line.size() <= 2) return line;
  const double first_col = std::floor(line.front().x), last_col = std::floor(line.back().x);
  std::vector<point> cols{line.front()};
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    const point p = line[i];
    const double c = std::floor(p.x);
    if (c == first_col || c == last_col) continue;
    if (cols.size() > 1 && std::floor(cols.back().x) == c) {
      if (p.y < cols.back().y) cols.back() = p;  // higher on the page: the peak
    } else {
      cols.push_back(p);
    }
  }
  cols.push_back(line.back());
  // Douglas-Peucker: a point stays where the line would move by more than a quarter pixel.
  std::vector<bool> keep(cols.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, cols.size() - 1}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    const double dx = cols[b].x - cols[a].x, dy = cols[b].y - cols[a].y;
    const double len = std::hypot(dx, dy);
    double worst = 0;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double ex = cols[i].x - cols[a].x, ey = cols[i].y - cols[a].y;
      const double d = len > 0 ? std::fabs(dx * ey - dy * ex) / len : std::hypot(ex, ey);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > 0.25) {
      keep[at] = true;
      todo.push_back({a, at});
      todo.push_back({at, b});
    }
  }
  std::vector<point> out;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (keep[i]) out.push_back(cols[i]);
  }
  return out;
}

drawing draw(const figure& f, const std::vector<curve>& curves) {
  drawing d;
  const double W = f.width, H = f.height;
  const std::vector<double> dampings = dampings_of(curves, f.panels);
  const axis x = period_axis(curves, f.panels);

  // The target goes on the first acceleration panel.
  std::size_t target_panel = f.panels.size();
  for (std::size_t i = f.panels.size(); i-- > 0;) {
    if (dimension_of(f.panels[i]) == dimension::acceleration) target_panel = i;
  }

  const double legend_w = std::clamp(W * 0.22, 180.0, 320.0);
  const auto [cols, rows] = grid_of(f.panels.size(), W - legend_w, H - title_h);
  const double cell_w = (W - legend_w) / static_cast<double>(cols);
  const double cell_h = (H - title_h) / static_cast<double>(rows);

  std::vector<panel> panels;
  for (std::size_t i = 0; i < f.panels.size(); ++i) {
    panel p;
    p.spectrum = f.panels[i];
    p.groups = groups_of(curves, p.spectrum, dampings, f);
    p.with_target = f.target && i == target_panel;
    p.cx = static_cast<double>(i % cols) * cell_w;
    p.cy = title_h + static_cast<double>(i / cols) * cell_h;
    p.x = x;
    p.x.p0 = p.cx + 80;
    p.x.p1 = p.cx + cell_w - 20;
    p.y = value_axis(p.groups, p.spectrum, p.with_target ? &*f.target : nullptr, x, f.log_y,
                     p.yticks);
    p.y.p0 = p.cy + cell_h - 60;
    p.y.p1 = p.cy + 30;
    for (const group& g : p.groups) {
      if (!g.same_grid) {
        d.notes.push_back(damping_text(g.damping) + ", " + p.spectrum +
                          ": the records differ in their periods: lines drawn, no " +
                          stat_name(f.stat));
      }
      for (const curve* c : g.members) {
        const std::vector<double>& v = c->value.at(p.spectrum);
        for (std::size_t k = 0; k < v.size(); ++k)
          d.left_out += !drawable(c->period[k], v[k], f.log_y);
      }
    }
    panels.push_back(std::move(p));
  }
  title_panels(panels, f, cell_h);
  if (f.target && f.target->zero_period_line > 0) {
    d.notes.push_back(f.target->name + ":" + std::to_string(f.target->zero_period_line) +
                      ": the target at T = 0 is left off the log period axis" +
                      (f.check ? "; the check uses it" : ""));
  }
  std::vector<shortfall> shortfalls;
  if (f.target && f.check && target_panel < panels.size()) {
    shortfalls = check_target(f, panels[target_panel], d);
  }
  bool below = false;
  for (const shortfall& s : shortfalls) below = below || !s.runs.empty();
  const std::vector<std::string> labelled = labelled_records(f, curves);

  std::string& out = d.svg;
  out.reserve(1 << 20);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + label(W) +
         "\" height=\"" + label(H) + "\" viewBox=\"0 0 " + label(W) + " " + label(H) +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  out += "<title>" + escape(f.title) + "</title>\n";
  out += "<rect width=\"" + label(W) + "\" height=\"" + label(H) + "\" fill=\"#ffffff\"/>\n";
  // A title too long for 20 pixels (about 0.62 em a bold character) is set smaller to fit.
  const int title_size = static_cast<int>(
      std::clamp(std::floor((W - legend_w) /
                            (0.62 * static_cast<double>(std::max<std::size_t>(f.title.size(), 1)))),
                 10.0, 20.0));
  text(out, (W - legend_w) / 2, 30, "title", "middle", title_size, f.title,
       " font-weight=\"bold\"");
  for (std::size_t i = 0; i < panels.size(); ++i) {
    draw_panel(out, panels[i], f, i == target_panel ? shortfalls : std::vector<shortfall>{},
               labelled);
  }
  draw_legend(out, f, panels, dampings, labelled, below, W - legend_w + 10, title_h + 30, legend_w);
  out += "</svg>\n";
  return d;
}

}  // namespace spectra::plot
