// The SVG picture of spectra, written as text.
#include "plot/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace spectra::plot {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<const char*, 6> palette = {"#1f4e9c", "#c62828", "#2e7d32",
                                                "#6a1b9a", "#ef6c00", "#00838f"};
constexpr std::array<const char*, quantities> long_names = {
    "Spectral acceleration Sa", "Spectral velocity Sv", "Spectral displacement Sd",
    "Pseudo-spectral acceleration PSA", "Pseudo-spectral velocity PSV"};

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

// Records at one damping.
struct group {
  double damping = nan;
  std::vector<const curve*> members;
  bool same_grid = true;
  bool lines = true;
  const char* colour = palette[0];
};

bool same_periods(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6 * std::max(std::fabs(a[i]), std::fabs(b[i]))) return false;
  }
  return true;
}

bool drawable(double t, double v, bool log_y) {
  return t > 0 && std::isfinite(t) && std::isfinite(v) && (!log_y || v > 0);
}

double interpolate(const target_spectrum& t, double period) {
  const auto it = std::lower_bound(t.period.begin(), t.period.end(), period);
  if (it == t.period.end()) return nan;
  const auto i = static_cast<std::size_t>(it - t.period.begin());
  if (t.period[i] == period) return t.value[i];
  if (i == 0) return nan;
  const double f = (std::log(period) - std::log(t.period[i - 1])) /
                   (std::log(t.period[i]) - std::log(t.period[i - 1]));
  return t.value[i - 1] + f * (t.value[i] - t.value[i - 1]);
}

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

void line_path(std::string& out, const std::vector<point>& pts, const char* attrs) {
  if (pts.size() < 2) return;
  out += "<path";
  out += attrs;
  out += " d=\"";
  append_points(out, pts, true);
  out += "\"/>\n";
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

struct tick {
  double value;
  bool major;
};

std::vector<tick> log_ticks(double lo, double hi) {
  std::vector<tick> ticks;
  for (int e = static_cast<int>(std::floor(std::log10(lo))) - 1;
       e <= static_cast<int>(std::ceil(std::log10(hi))); ++e) {
    for (int m = 1; m <= 9; ++m) {
      const double v = m * std::pow(10.0, e);
      if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back({v, m == 1});
    }
  }
  return ticks;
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

  // Groups by damping, ascending, the unknown damping last.
  std::vector<group> groups;
  for (const curve& c : curves) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const group& g) {
      return (std::isnan(g.damping) && std::isnan(c.damping)) || g.damping == c.damping;
    });
    if (it == groups.end()) {
      groups.push_back({});
      groups.back().damping = c.damping;
      it = groups.end() - 1;
    }
    it->members.push_back(&c);
  }
  std::sort(groups.begin(), groups.end(), [](const group& a, const group& b) {
    if (std::isnan(a.damping) || std::isnan(b.damping)) return !std::isnan(a.damping);
    return a.damping < b.damping;
  });
  for (std::size_t i = 0; i < groups.size(); ++i) {
    group& g = groups[i];
    g.colour = palette[i % palette.size()];
    for (const curve* c : g.members) {
      if (!same_periods(c->period, g.members[0]->period)) g.same_grid = false;
    }
    // Without a statistic the lines must stay, however many.
    g.lines = g.members.size() <= max_record_lines || !g.same_grid;
    if (!g.same_grid) {
      d.notes.push_back(damping_text(g.damping) +
                        ": the records differ in their periods: lines drawn, no " +
                        stat_name(f.stat));
    }
  }

  // The target goes on the first acceleration panel.
  std::size_t target_panel = 0;
  for (std::size_t i = f.panels.size(); i-- > 0;) {
    if (f.panels[i] == quantity::sa || f.panels[i] == quantity::psa) target_panel = i;
  }

  axis x;
  x.log = true;
  {
    double lo = std::numeric_limits<double>::infinity(), hi = 0;
    const auto take = [&](double t) {
      if (t > 0 && std::isfinite(t)) {
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
    };
    for (const curve& c : curves) {
      for (const double t : c.period) take(t);
    }
    if (f.target) {
      for (const double t : f.target->period) take(t);
    }
    if (!(hi > 0)) lo = 0.1, hi = 10;
    if (hi <= lo * 1.0001) lo /= 2, hi *= 2;
    x.lo = lo;
    x.hi = hi;
  }

  const double title_h = 48;
  const double legend_w = std::clamp(W * 0.22, 180.0, 320.0);
  const std::size_t n = f.panels.size();
  const auto cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::size_t rows = (n + cols - 1) / cols;
  const double cell_w = (W - legend_w) / static_cast<double>(cols);
  const double cell_h = (H - title_h) / static_cast<double>(rows);

  std::string& out = d.svg;
  out.reserve(1 << 20);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + label(W) +
         "\" height=\"" + label(H) + "\" viewBox=\"0 0 " + label(W) + " " + label(H) +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
  out += "<title>" + escape(f.title) + "</title>\n";
  out += "<rect width=\"" + label(W) + "\" height=\"" + label(H) + "\" fill=\"#ffffff\"/>\n";
  text(out, (W - legend_w) / 2, 30, "title", "middle", 20, f.title, " font-weight=\"bold\"");

  std::vector<std::string> shortfall_text;
  for (std::size_t p = 0; p < n; ++p) {
    const quantity q = f.panels[p];
    const auto qi = static_cast<std::size_t>(q);
    const bool with_target = f.target && p == target_panel;
    const double cx = static_cast<double>(p % cols) * cell_w;
    const double cy = title_h + static_cast<double>(p / cols) * cell_h;
    x.p0 = cx + 80;
    x.p1 = cx + cell_w - 20;
    axis y;
    y.log = f.log_y;
    y.p0 = cy + cell_h - 60;
    y.p1 = cy + 30;

    std::vector<summary> sums(groups.size());
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const auto take = [&](double t, double v) {
      if (drawable(t, v, y.log)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    };
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const group& g = groups[gi];
      std::vector<const std::vector<double>*> values;
      for (const curve* c : g.members) {
        const std::vector<double>& v = c->value[qi];
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (!drawable(c->period[i], v[i], y.log)) ++d.left_out;
          if (g.lines) take(c->period[i], v[i]);
        }
        values.push_back(&v);
      }
      if (!g.same_grid) continue;
      sums[gi] = summarise(values, f.stat, f.band);
      const std::vector<double>& t = g.members[0]->period;
      for (std::size_t i = 0; i < t.size(); ++i) {
        take(t[i], sums[gi].centre[i]);
        take(t[i], sums[gi].low[i]);
        take(t[i], sums[gi].high[i]);
      }
    }
    if (with_target) {
      for (std::size_t i = 0; i < f.target->period.size(); ++i) {
        take(f.target->period[i], f.target->value[i]);
        take(f.target->period[i], 0.9 * f.target->value[i]);
      }
    }
    std::vector<tick> yticks;
    if (y.log) {
      if (!(hi > 0)) lo = 0.1, hi = 1;
      y.lo = std::pow(10.0, std::floor(std::log10(lo)));
      y.hi = std::pow(10.0, std::ceil(std::log10(hi)));
      if (y.hi <= y.lo) y.hi = y.lo * 10;
      yticks = log_ticks(y.lo, y.hi);
    } else {
      if (!(hi >= lo)) lo = 0, hi = 1;
      lo = std::min(lo, 0.0);
      if (hi <= lo) hi = lo + 1;
      const double step = nice_step(hi - lo);
      y.lo = std::floor(lo / step) * step;
      y.hi = std::ceil(hi / step - 1e-9) * step;
      for (double k = std::round(y.lo / step); k * step <= y.hi + step * 1e-6; k += 1) {
        yticks.push_back({k * step, true});
      }
    }

    out += "<g class=\"panel\" id=\"panel-" + std::string(quantity_names[qi]) + "\">\n";
    const std::string box_attrs = "x=\"" + label(x.p0) + "\" y=\"" + label(y.p1) + "\" width=\"" +
                                  label(x.p1 - x.p0) + "\" height=\"" + label(y.p0 - y.p1) + "\"";
    out += "<rect class=\"plot-area\" " + box_attrs + " fill=\"#ffffff\" stroke=\"none\"/>\n";
    // Grid and ticks.
    for (const tick& t : log_ticks(x.lo, x.hi)) {
      const double px = x.at(t.value);
      segment(out, "grid-x", px, y.p0, px, y.p1,
              t.major ? "stroke=\"#d0d0d0\" stroke-width=\"0.8\""
                      : "stroke=\"#ececec\" stroke-width=\"0.6\"",
              t.value);
      segment(out, t.major ? "tick-x major" : "tick-x minor", px, y.p0, px,
              y.p0 + (t.major ? 7 : 4), "stroke=\"#000000\" stroke-width=\"1\"", t.value);
      if (t.major) text(out, px, y.p0 + 22, "tick-label-x", "middle", 13, label(t.value));
    }
    for (const tick& t : yticks) {
      const double py = y.at(t.value);
      segment(out, "grid-y", x.p0, py, x.p1, py,
              t.major ? "stroke=\"#d0d0d0\" stroke-width=\"0.8\""
                      : "stroke=\"#ececec\" stroke-width=\"0.6\"",
              t.value);
      segment(out, t.major ? "tick-y major" : "tick-y minor", x.p0 - (t.major ? 7 : 4), py, x.p0,
              py, "stroke=\"#000000\" stroke-width=\"1\"", t.value);
      if (t.major) text(out, x.p0 - 10, py + 4.5, "tick-label-y", "end", 13, label(t.value));
    }
    text(out, (x.p0 + x.p1) / 2, y.p0 + 46, "axis-title-x", "middle", 14, "Period T [s]");
    const std::string ytitle =
        std::string(long_names[qi]) + (f.unit[qi].empty() ? "" : " [" + f.unit[qi] + "]");
    const double ty = (y.p0 + y.p1) / 2, tx = cx + 22;
    text(out, tx, ty, "axis-title-y", "middle", 14, ytitle,
         (" transform=\"rotate(-90 " + label(tx) + " " + label(ty) + ")\"").c_str());

    // Shortfall of the statistic below 0.9 x target, shaded under everything else.
    if (with_target && f.check) {
      for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const group& g = groups[gi];
        const std::string what = std::string(stat_name(f.stat)) + ", " + quantity_names[qi] + ", " +
                                 damping_text(g.damping);
        if (!g.same_grid) {
          shortfall_text.push_back("no " + what + " to check against 0.9 x target");
          continue;
        }
        const std::vector<double>& t = g.members[0]->period;
        std::vector<std::pair<double, double>> runs;
        bool in = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
          const double v = sums[gi].centre[i];
          const double want = t[i] >= f.check->first && t[i] <= f.check->second
                                  ? interpolate(*f.target, t[i])
                                  : nan;
          const bool below = std::isfinite(want) && std::isfinite(v) && v < 0.9 * want;
          if (below && in) runs.back().second = t[i];
          if (below && !in) runs.push_back({t[i], t[i]});
          in = below;
        }
        std::string listing;
        for (const auto& [a, b] : runs) {
          const double xa = x.at(a), xb = std::max(x.at(b), std::min(xa + 2, x.p1));
          out += "<rect class=\"shortfall\" x=\"";
          num(out, std::min(xa, x.p1 - 2));
          out += "\" y=\"";
          num(out, y.p1);
          out += "\" width=\"";
          num(out, std::max(xb - xa, 2.0));
          out += "\" height=\"";
          num(out, y.p0 - y.p1);
          out += "\" fill=\"#e53935\" fill-opacity=\"0.22\"/>\n";
          listing += (listing.empty() ? "" : ", ") + label(a) + " s to " + label(b) + " s";
        }
        shortfall_text.push_back(runs.empty() ? what + ": at or above 0.9 x target from " +
                                                    label(f.check->first) + " s to " +
                                                    label(f.check->second) + " s"
                                              : what + ": below 0.9 x target at " + listing);
      }
    }

    // Bands, then record lines, then target, then the statistics on top.
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const group& g = groups[gi];
      if (!g.same_grid) continue;
      const std::vector<double>& t = g.members[0]->period;
      std::vector<double> bt, bl, bh;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (drawable(t[i], sums[gi].low[i], y.log) && drawable(t[i], sums[gi].high[i], y.log)) {
          bt.push_back(t[i]);
          bl.push_back(sums[gi].low[i]);
          bh.push_back(sums[gi].high[i]);
        }
      }
      std::vector<point> upper = mapped(bt, bh, x, y), lower = mapped(bt, bl, x, y);
      if (upper.size() < 2 || lower.size() < 2) continue;
      std::reverse(lower.begin(), lower.end());
      out += "<path class=\"band\" fill=\"";
      out += g.colour;
      out += "\" fill-opacity=\"0.18\" stroke=\"none\" d=\"";
      append_points(out, upper, true);
      append_points(out, lower, false);
      out += "Z\"/>\n";
    }
    for (const group& g : groups) {
      if (!g.lines) continue;
      out += "<g class=\"records\" fill=\"none\" stroke=\"";
      out += groups.size() == 1 ? "#8c8c8c" : g.colour;
      out += "\" stroke-width=\"0.7\" stroke-opacity=\"";
      out += groups.size() == 1 ? "0.7" : "0.35";
      out += "\">\n";
      for (const curve* c : g.members) line_path(out, mapped(c->period, c->value[qi], x, y), "");
      out += "</g>\n";
    }
    if (with_target) {
      line_path(out, mapped(f.target->period, f.target->value, x, y),
                " class=\"target\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.8\" "
                "stroke-dasharray=\"9 5\"");
      line_path(out, mapped(f.target->period, f.target->value, x, y, 0.9),
                " class=\"target-90\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.6\" "
                "stroke-dasharray=\"1.5 3.5\"");
    }
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const group& g = groups[gi];
      if (!g.same_grid) continue;
      const std::string attrs = std::string(" class=\"stat\" fill=\"none\" stroke=\"") + g.colour +
                                "\" stroke-width=\"3\" stroke-linejoin=\"round\"";
      line_path(out, mapped(g.members[0]->period, sums[gi].centre, x, y), attrs.c_str());
    }
    out += "<rect class=\"frame\" " + box_attrs +
           " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    out += "</g>\n";
  }

  // Legend.
  out += "<g class=\"legend\">\n";
  const double lx = W - legend_w + 10;
  double ly = title_h + 30;
  const auto entry = [&](const std::string& swatch, const std::string& words) {
    out += swatch;
    text(out, lx + 40, ly + 4.5, "legend-text", "start", 12, words);
    ly += 20;
  };
  const auto line_swatch = [&](const char* colour, const char* width, const char* extra) {
    return "<line x1=\"" + label(lx) + "\" y1=\"" + label(ly) + "\" x2=\"" + label(lx + 30) +
           "\" y2=\"" + label(ly) + "\" stroke=\"" + colour + "\" stroke-width=\"" + width + "\"" +
           extra + "/>\n";
  };
  const auto box_swatch = [&](const char* colour, const char* opacity) {
    return "<rect x=\"" + label(lx) + "\" y=\"" + label(ly - 6) +
           "\" width=\"30\" height=\"12\" "
           "fill=\"" +
           colour + "\" fill-opacity=\"" + opacity + "\"/>\n";
  };
  for (const group& g : groups) {
    text(out, lx, ly + 4.5, "legend-heading", "start", 13, damping_text(g.damping),
         " font-weight=\"bold\"");
    ly += 22;
    const std::string count =
        std::to_string(g.members.size()) + (g.members.size() == 1 ? " record" : " records");
    if (g.lines) {
      entry(line_swatch(groups.size() == 1 ? "#8c8c8c" : g.colour, "1", ""), count);
    } else {
      entry("", count + ": lines left out above " + std::to_string(max_record_lines) + ",");
      entry("", "the band and " + std::string(stat_name(f.stat)) + " stand for them");
    }
    if (g.same_grid) {
      entry(line_swatch(g.colour, "3", ""), stat_name(f.stat));
      const std::string band =
          f.band == band_kind::p16_84 ? "16th to 84th percentile"
          : f.stat == statistic::geomean
              ? "\u00b1 one standard deviation of ln"
              : std::string(stat_name(f.stat)) + " \u00b1 one standard deviation";
      entry(box_swatch(g.colour, "0.18"), band);
    } else {
      entry("", "periods differ: no " + std::string(stat_name(f.stat)));
    }
    ly += 8;
  }
  if (f.target) {
    entry(line_swatch("#000000", "1.8", " stroke-dasharray=\"9 5\""),
          "target: " + f.target->name.substr(f.target->name.rfind('/') + 1));
    entry(line_swatch("#000000", "1.6", " stroke-dasharray=\"1.5 3.5\""), "0.9 \u00d7 target");
    if (f.check) {
      entry(box_swatch("#e53935", "0.22"),
            std::string(stat_name(f.stat)) + " below 0.9 \u00d7 target,");
      entry("", "checked from " + label(f.check->first) + " s to " + label(f.check->second) + " s");
    }
  }
  out += "</g>\n</svg>\n";
  for (std::string& s : shortfall_text) d.notes.push_back(std::move(s));
  return d;
}

}  // namespace spectra::plot
