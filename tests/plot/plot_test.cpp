// Tests of spectra-plot: readers, statistics, the SVG read back with an XML parser, a rendering
// of it, and the real binary's statuses and outputs.
#include <gtest/gtest.h>
#include <png.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "black_box.h"
#include "plot/read.h"
#include "plot/stats.h"
#include "plot/svg.h"

namespace spectra::plot {
namespace {

namespace fs = std::filesystem;
using black_box::launch;
using black_box::outcome;
using black_box::scratch;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- helpers

// Returns the numbers of path data `d` as points.
std::vector<point> path_points(const char* d) {
  std::vector<double> v;
  const char* p = d;
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      char* end = nullptr;
      v.push_back(std::strtod(p, &end));
      p = end;
    } else {
      ++p;
    }
  }
  std::vector<point> pts;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
  return pts;
}

double attr(const tinyxml2::XMLElement* e, const char* name) {
  const char* s = e->Attribute(name);
  return s ? std::strtod(s, nullptr) : nan;
}

std::string cls(const tinyxml2::XMLElement* e) {
  const char* s = e->Attribute("class");
  return s ? s : "";
}

// Calls `f` for every element under `e`, depth first.
template <class F>
void each(const tinyxml2::XMLElement* e, F&& f) {
  for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
    f(c);
    each(c, f);
  }
}

// A parsed picture with its panels.
struct parsed_svg {
  tinyxml2::XMLDocument doc;
  bool ok = false;

  explicit parsed_svg(const std::string& text) {
    ok = doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
  }
  const tinyxml2::XMLElement* panel(const std::string& q) const {
    const tinyxml2::XMLElement* found = nullptr;
    each(doc.RootElement(), [&](const tinyxml2::XMLElement* e) {
      const char* id = e->Attribute("id");
      if (id && id == "panel-" + q) found = e;
    });
    return found;
  }
};

struct box {
  double x0, y0, x1, y1;
};

box plot_area(const tinyxml2::XMLElement* panel) {
  const tinyxml2::XMLElement* r = nullptr;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    if (cls(e) == "plot-area") r = e;
  });
  if (!r) return {nan, nan, nan, nan};
  return {attr(r, "x"), attr(r, "y"), attr(r, "x") + attr(r, "width"),
          attr(r, "y") + attr(r, "height")};
}

// Returns the position of the tick of class `c` with value `v`: x1 for x ticks, y1 for y ticks.
double tick_at(const tinyxml2::XMLElement* panel, const std::string& c, double v) {
  double at = nan;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    if (cls(e).rfind(c, 0) == 0 && std::fabs(attr(e, "data-value") - v) <= 1e-9 * std::fabs(v)) {
      at = attr(e, c == "tick-x" ? "x1" : "y1");
    }
  });
  return at;
}

// Returns the path elements under `panel` whose own or parent's class is `c`.
std::vector<const tinyxml2::XMLElement*> paths(const tinyxml2::XMLElement* panel,
                                               const std::string& c) {
  std::vector<const tinyxml2::XMLElement*> out;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    if (std::string(e->Name()) != "path") return;
    const auto* parent = e->Parent()->ToElement();
    if (cls(e) == c || (parent && cls(parent) == c && cls(e).empty())) out.push_back(e);
  });
  return out;
}

curve make_curve(const std::string& name, double damping, std::vector<double> t,
                 std::vector<double> sa) {
  curve c;
  c.record = name;
  c.damping = damping;
  c.period = std::move(t);
  c.value[static_cast<int>(quantity::sa)] = std::move(sa);
  return c;
}

std::vector<double> legacy_grid() {
  std::vector<double> t;
  for (int i = 0; i < 2991; ++i) t.push_back(0.05 + 0.005 * i);
  return t;
}

outcome run_plot(const scratch& s, std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return s.run(how, "");
}

outcome run_program(const scratch& s, const std::string& bin, std::vector<std::string> args) {
  launch how;
  how.bin = bin;
  how.args = std::move(args);
  return s.run(how, "");
}

// ---------------------------------------------------------------- readers

std::string table_text(const std::vector<std::string>& rows, int n) {
  std::string head = " period(s)";
  for (const char* l : {",Acc", ",Vel", ",Dis"}) {
    for (int i = 0; i < n; ++i) head += std::string("      ") + l;
  }
  std::string out = head + "\n";
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

TEST(plot_read, spectrum_table_with_stars_and_nan) {
  const std::string t =
      table_text({"  0.0500,    1.25,********,    0.10,     nan,    0.01,    0.02",
                  "  0.0550,    1.50,    2.00,    0.20,    0.30,    0.03,    0.04"},
                 2);
  const read_result r = read_spectra("t.csv", t);
  ASSERT_FALSE(r.error) << r.error->what;
  ASSERT_EQ(r.curves.size(), 2u);
  EXPECT_EQ(r.curves[1].record, "record 2");
  EXPECT_TRUE(std::isnan(r.curves[0].damping));
  EXPECT_TRUE(r.has[0] && r.has[1] && r.has[2] && !r.has[3] && !r.has[4]);
  EXPECT_EQ(r.curves[0].period[1], 0.055);
  EXPECT_EQ(r.curves[0].value[0][0], 1.25);
  EXPECT_TRUE(std::isnan(r.curves[1].value[0][0]));  // ********
  EXPECT_TRUE(std::isnan(r.curves[1].value[1][0]));  // nan
  EXPECT_EQ(r.curves[1].value[2][1], 0.04);
}

TEST(plot_read, long_csv_with_quoted_names) {
  const std::string t =
      "record,damping,period,sa,psa\n"
      "\"a,b\",0.05,0.1,1,2\n\"a,b\",0.05,0.2,inf,3\n"
      "\"say \"\"x\"\"\",0.02,0.1,4,5\n";
  const read_result r = read_spectra("l.csv", t);
  ASSERT_FALSE(r.error) << r.error->what;
  ASSERT_EQ(r.curves.size(), 2u);
  EXPECT_EQ(r.curves[0].record, "a,b");
  EXPECT_EQ(r.curves[1].record, "say \"x\"");
  EXPECT_EQ(r.curves[1].damping, 0.02);
  EXPECT_TRUE(r.has[0] && r.has[3] && !r.has[1]);
  EXPECT_TRUE(std::isinf(r.curves[0].value[0][1]));
  EXPECT_EQ(r.curves[0].value[3][1], 3.0);
}

TEST(plot_read, bad_inputs_name_their_line) {
  struct row {
    const char* what;
    std::string bytes;
    long line;
    const char* words;
  };
  const std::vector<row> rows = {
      {"empty file", "", 1, "empty file"},
      {"no known header", "a,b,c\n1,2,3\n", 1, "neither"},
      {"table header uneven", " period(s),Acc,Vel\n", 1, "Acc, Vel and Dis"},
      {"table without data", table_text({}, 1), 2, "no data"},
      {"table short line", table_text({"  0.0500,    1.25"}, 1), 2, "2 fields"},
      {"table bad number", table_text({"  0.0500,    1.25,    x.5,    1.0"}, 1), 2, "no number"},
      {"long columns out of order", "record,damping,period,sd,sa\n", 1, "in that order"},
      {"long unknown column", "record,damping,period,foo\n", 1, "in that order"},
      {"long without data", "record,damping,period,sa\n", 2, "no data"},
      {"long bad period", "record,damping,period,sa\nr,0.05,0.1,1\nr,0.05,x,1\n", 3, "period"},
      {"long periods back", "record,damping,period,sa\nr,0.05,0.2,1\nr,0.05,0.1,1\n", 3,
       "not increasing"},
      {"long open quote", "record,damping,period,sa\n\"r,0.05,0.2,1\n", 2, "closing quote"},
      {"long field count", "record,damping,period,sa\nr,0.05,0.2\n", 2, "3 fields"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const read_result r = read_spectra("f.csv", c.bytes);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, c.line);
    EXPECT_NE(r.error->what.find(c.words), std::string::npos) << r.error->what;
    EXPECT_EQ(error_text(*r.error).rfind("f.csv:" + std::to_string(c.line) + ": ", 0), 0u);
  }
}

TEST(plot_read, targets) {
  struct row {
    const char* what;
    const char* bytes;
    long line;  // 0: read
    std::size_t points;
  };
  const std::vector<row> rows = {
      {"header and comment", "period value\n# EC8\n0.1 0.5\n0.5,1.0\n2\t0.3\n", 0, 3},
      {"zero period", "0 0.4\n0.5 1\n", 1, 0},
      {"negative period", "T S\n0.1 1\n-0.5 1\n", 3, 0},
      {"not increasing", "0.5 1\n0.1 1\n", 2, 0},
      {"one number", "0.1 1\n0.5\n", 2, 0},
      {"one point", "0.1 1\n", 0, 0},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const target_result r = read_target("t.txt", c.bytes);
    if (c.points > 0) {
      ASSERT_FALSE(r.error) << r.error->what;
      EXPECT_EQ(r.target.period.size(), c.points);
    } else {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->line, c.line);
    }
  }
}

// ---------------------------------------------------------------- statistics

TEST(plot_stats, statistics_and_bands) {
  const std::vector<double> a = {1, 1}, b = {2, nan}, c = {4, 4};
  const std::vector<const std::vector<double>*> v = {&a, &b, &c};
  struct row {
    statistic s;
    band_kind b;
    double centre, low, high;  // at the first period
  };
  const double sd = std::sqrt(((1 - 7.0 / 3) * (1 - 7.0 / 3) + (2 - 7.0 / 3) * (2 - 7.0 / 3) +
                               (4 - 7.0 / 3) * (4 - 7.0 / 3)) /
                              2);
  const double lsd = std::log(2.0);  // ln 1, ln 2, ln 4: mean ln 2, sd ln 2
  const std::vector<row> rows = {
      {statistic::mean, band_kind::sd, 7.0 / 3, 7.0 / 3 - sd, 7.0 / 3 + sd},
      {statistic::mean, band_kind::p16_84, 7.0 / 3, 1 + 0.32 * 1, 2 + 0.68 * 2},
      {statistic::median, band_kind::p16_84, 2, 1.32, 3.36},
      {statistic::geomean, band_kind::sd, 2, std::exp(lsd - lsd), std::exp(lsd + lsd)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.s) * 10 + static_cast<int>(r.b));
    const summary s = summarise(v, r.s, r.b);
    EXPECT_NEAR(s.centre[0], r.centre, 1e-12);
    EXPECT_NEAR(s.low[0], r.low, 1e-12);
    EXPECT_NEAR(s.high[0], r.high, 1e-12);
    EXPECT_FALSE(std::isnan(s.centre[1]));  // the NaN is left out, not spread
  }
}

// ---------------------------------------------------------------- drawing

TEST(plot_svg, log_mapping_and_tick_positions) {
  figure f;
  const std::vector<double> t = {0.1, 0.2, 0.5, 1, 3, 10};
  const std::vector<curve> cs = {make_curve("a", 0.05, t, {1, 2, 3, 4, 5, 6}),
                                 make_curve("b", 0.05, t, {3, 4, 5, 6, 7, 8})};
  for (const bool log_y : {false, true}) {
    SCOPED_TRACE(log_y ? "log" : "lin");
    f.log_y = log_y;
    const drawing d = draw(f, cs);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    const auto* panel = svg.panel("sa");
    ASSERT_NE(panel, nullptr);
    const box b = plot_area(panel);
    // The period range 0.1 to 10 s spans the panel: decades at its edges and its middle.
    EXPECT_NEAR(tick_at(panel, "tick-x", 0.1), b.x0, 0.01);
    EXPECT_NEAR(tick_at(panel, "tick-x", 1), (b.x0 + b.x1) / 2, 0.01);
    EXPECT_NEAR(tick_at(panel, "tick-x", 10), b.x1, 0.01);
    for (const double m : {2.0, 3.0, 5.0, 9.0}) {
      SCOPED_TRACE(m);
      EXPECT_NEAR(tick_at(panel, "tick-x", m), b.x0 + (1 + std::log10(m)) / 2 * (b.x1 - b.x0),
                  0.01);
    }
    const auto recs = paths(panel, "records");
    ASSERT_EQ(recs.size(), 2u);
    const std::vector<point> pts = path_points(recs[0]->Attribute("d"));
    ASSERT_EQ(pts.size(), t.size());
    // Values read back through the y ticks: 2 and 4 on a linear axis; 1 and 10 on a log axis.
    const double v0 = log_y ? 1 : 2, v1 = log_y ? 10 : 4;
    const double y0 = tick_at(panel, "tick-y", v0), y1 = tick_at(panel, "tick-y", v1);
    ASSERT_FALSE(std::isnan(y0) || std::isnan(y1));
    for (std::size_t i = 0; i < t.size(); ++i) {
      SCOPED_TRACE(t[i]);
      EXPECT_NEAR(pts[i].x, b.x0 + (std::log10(t[i]) + 1) / 2 * (b.x1 - b.x0), 0.006);
      const double v = cs[0].value[0][i];
      const double want = log_y ? y0 + (std::log10(v) - std::log10(v0)) /
                                           (std::log10(v1) - std::log10(v0)) * (y1 - y0)
                                : y0 + (v - v0) / (v1 - v0) * (y1 - y0);
      EXPECT_NEAR(pts[i].y, want, 0.011);
    }
    // The mean of 1..6 and 3..8 is 2..7.
    const auto stat = paths(panel, "stat");
    ASSERT_EQ(stat.size(), 1u);
    const std::vector<point> sp = path_points(stat[0]->Attribute("d"));
    EXPECT_NEAR(sp.front().y, log_y ? y0 + std::log10(2.0) * (y1 - y0) : y0, 0.011);
  }
}

TEST(plot_svg, no_path_leaves_its_panel) {
  std::mt19937 rng(7);
  std::lognormal_distribution<double> noise(0, 0.6);
  std::vector<curve> cs;
  const std::vector<double> grid = legacy_grid();
  for (int r = 0; r < 30; ++r) {
    std::vector<double> sa;
    for (const double t : grid) sa.push_back(noise(rng) / (0.2 + t));
    curve c = make_curve("r" + std::to_string(r), r % 2 ? 0.05 : 0.02, grid, sa);
    c.value[1] = sa;
    c.value[2] = sa;
    c.value[2][100] = 0;  // not drawable on a log axis
    cs.push_back(std::move(c));
  }
  target_spectrum target{"t", {0.01, 0.3, 20}, {1, 3, 0.2}};
  struct row {
    const char* what;
    bool log_y;
    std::vector<quantity> panels;
    bool with_target;
  };
  const std::vector<row> rows = {
      {"lin one panel", false, {quantity::sa}, false},
      {"log three panels", true, {quantity::sa, quantity::sv, quantity::sd}, true},
      {"lin target wider than data", false, {quantity::sd, quantity::sa}, true},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    figure f;
    f.log_y = c.log_y;
    f.panels = c.panels;
    if (c.with_target) {
      f.target = target;
      f.check = std::pair{0.2, 2.0};
    }
    const drawing d = draw(f, cs);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    for (const quantity q : c.panels) {
      const auto* panel = svg.panel(quantity_names[static_cast<int>(q)]);
      ASSERT_NE(panel, nullptr);
      const box b = plot_area(panel);
      int count = 0;
      each(panel, [&](const tinyxml2::XMLElement* e) {
        if (std::string(e->Name()) != "path") return;
        ++count;
        for (const point p : path_points(e->Attribute("d"))) {
          ASSERT_TRUE(p.x >= b.x0 - 0.005 && p.x <= b.x1 + 0.005 && p.y >= b.y0 - 0.005 &&
                      p.y <= b.y1 + 0.005)
              << p.x << "," << p.y;
        }
      });
      EXPECT_GE(count, 30 + 2 + 2);  // lines, two bands, two statistics
    }
    EXPECT_EQ(d.left_out, c.log_y ? 30 : 0);
  }
}

TEST(plot_svg, left_out_points_never_break_a_path) {
  const std::vector<double> t = {0, 0.1, 0.2, 0.5, 1, 2};
  const std::vector<curve> cs = {
      make_curve("a", nan, t, {1, 1, nan, -1, 0, 2}),
      make_curve("b", nan, t, {1, 2, 3, std::numeric_limits<double>::infinity(), 3, 3})};
  struct row {
    bool log_y;
    long left_out;
  };
  // Period 0 twice, nan, inf; and on a log axis -1 and 0 too.
  for (const row& r : std::vector<row>{{false, 4}, {true, 6}}) {
    SCOPED_TRACE(r.log_y);
    figure f;
    f.log_y = r.log_y;
    const drawing d = draw(f, cs);
    EXPECT_EQ(d.left_out, r.left_out);
    EXPECT_EQ(d.svg.find("nan"), std::string::npos);
    EXPECT_EQ(d.svg.find("inf"), std::string::npos);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    const auto recs = paths(svg.panel("sa"), "records");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(path_points(recs[0]->Attribute("d")).size(), r.log_y ? 2u : 4u);
  }
}

TEST(plot_svg, record_lines_left_out_above_200) {
  for (const std::size_t n : {std::size_t{200}, std::size_t{201}}) {
    SCOPED_TRACE(n);
    std::vector<curve> cs;
    for (std::size_t r = 0; r < n; ++r) {
      cs.push_back(make_curve("r", 0.05, {0.1, 1, 10}, {1.0 + r % 7, 2, 1}));
    }
    const drawing d = draw(figure{}, cs);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    EXPECT_EQ(paths(svg.panel("sa"), "records").size(), n <= 200 ? n : 0);
    EXPECT_EQ(paths(svg.panel("sa"), "stat").size(), 1u);
    EXPECT_EQ(paths(svg.panel("sa"), "band").size(), 1u);
    EXPECT_EQ(d.svg.find("lines left out above 200") != std::string::npos, n > 200);
  }
}

TEST(plot_svg, differing_grids_draw_lines_and_no_statistic) {
  const std::vector<curve> cs = {make_curve("a", 0.05, {0.1, 1, 10}, {1, 2, 1}),
                                 make_curve("b", 0.05, {0.1, 2, 10}, {1, 2, 1})};
  const drawing d = draw(figure{}, cs);
  const parsed_svg svg(d.svg);
  ASSERT_TRUE(svg.ok);
  EXPECT_EQ(paths(svg.panel("sa"), "records").size(), 2u);
  EXPECT_EQ(paths(svg.panel("sa"), "stat").size(), 0u);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_NE(d.notes[0].find("differ"), std::string::npos);
}

TEST(plot_svg, shortfall_below_0_9_target_shaded_and_listed) {
  const std::vector<double> t = {0.1, 0.2, 0.3, 0.4, 0.5, 1, 2};
  const std::vector<curve> cs = {make_curve("a", 0.05, t, {1, 0.5, 0.5, 1, 0.8, 0.95, 0.5})};
  figure f;
  f.target = target_spectrum{"target.txt", {0.05, 5}, {1, 1}};
  f.check = std::pair{0.15, 1.5};
  const drawing d = draw(f, cs);
  const parsed_svg svg(d.svg);
  ASSERT_TRUE(svg.ok);
  int rects = 0;
  each(svg.panel("sa"), [&](const tinyxml2::XMLElement* e) { rects += cls(e) == "shortfall"; });
  EXPECT_EQ(rects, 2);
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_NE(d.notes[0].find("0.2 s to 0.3 s, 0.5 s to 0.5 s"), std::string::npos) << d.notes[0];
  EXPECT_EQ(paths(svg.panel("sa"), "target").size(), 1u);
  EXPECT_EQ(paths(svg.panel("sa"), "target-90").size(), 1u);
}

TEST(plot_svg, thinning_keeps_one_point_per_pixel_column) {
  std::vector<point> line;
  for (int i = 0; i <= 3000; ++i) line.push_back({10 + i * 0.1, 100 + 50 * std::sin(i * 0.01)});
  const std::vector<point> thin_line = thin(line);
  EXPECT_LT(thin_line.size(), 301u);
  for (std::size_t i = 1; i < thin_line.size(); ++i) {
    EXPECT_GT(std::floor(thin_line[i].x), std::floor(thin_line[i - 1].x));
  }
  EXPECT_EQ(thin_line.front().x, line.front().x);
  EXPECT_EQ(thin_line.back().x, line.back().x);
  // A straight line keeps its ends alone.
  EXPECT_EQ(thin({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}).size(), 2u);
}

// ---------------------------------------------------------------- the program

std::string long_csv(int records, const std::vector<double>& grid, unsigned seed) {
  std::mt19937 rng(seed);
  std::lognormal_distribution<double> noise(0, 0.5);
  std::string out = "record,damping,period,sa,psa\n";
  char buf[128];
  for (int r = 0; r < records; ++r) {
    const double scale = noise(rng);
    for (const double t : grid) {
      const double v = scale * (1 + noise(rng) * 0.2) * 2.5 / (1 + t * t);
      std::snprintf(buf, sizeof buf, "rec%03d,0.05,%.17g,%.17g,%.17g\n", r, t, v, v * 0.98);
      out += buf;
    }
  }
  return out;
}

TEST(plot_cli, statuses_and_no_partial_svg) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::string good_table =
      table_text({"  0.1000,    1.00,    0.10,    0.01", "  1.0000,    2.00,    0.20,    0.02"}, 1);
  const std::vector<row> rows = {
      {"no arguments", {}, 2, "required"},
      {"unknown option", {"t.csv", "-o", "p.svg", "--colour", "red"}, 2, "colour"},
      {"bad yscale", {"t.csv", "-o", "p.svg", "--yscale", "sqrt"}, 2, "yscale"},
      {"bad stat", {"t.csv", "-o", "p.svg", "--stat", "max"}, 2, "stat"},
      {"bad size", {"t.csv", "-o", "p.svg", "--size", "10x10"}, 2, "--size"},
      {"bad spectra", {"t.csv", "-o", "p.svg", "--spectra", "sa,pga"}, 2, "pga"},
      {"check without target", {"t.csv", "-o", "p.svg", "--check", "0.2:2"}, 2, "--target"},
      {"bad check",
       {"t.csv", "-o", "p.svg", "--target", "target.txt", "--check", "2:0.2"},
       2,
       "TMIN:TMAX"},
      {"no output", {"t.csv"}, 2, "output"},
      {"missing file", {"none.csv", "-o", "p.svg"}, 1, "spectra-plot: none.csv"},
      {"empty file", {"empty.csv", "-o", "p.svg"}, 1, "spectra-plot: empty.csv"},
      {"wrong columns", {"cols.csv", "-o", "p.svg"}, 1, "spectra-plot: cols.csv:1: "},
      {"psa of a table",
       {"t.csv", "-o", "p.svg", "--spectra", "psa"},
       1,
       "spectra-plot: t.csv:1: no psa column"},
      {"target period zero",
       {"t.csv", "-o", "p.svg", "--target", "bad_target.txt"},
       1,
       "spectra-plot: bad_target.txt:2: period '0' is not above 0 s"},
      {"output folder missing", {"t.csv", "-o", "nowhere/p.svg"}, 1, "nowhere/p.svg"},
      {"good", {"t.csv", "-o", "p.svg", "--target", "target.txt", "--check", "0.1:1"}, 0, ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    scratch s;
    s.put("t.csv", good_table);
    s.put("empty.csv", "");
    s.put("cols.csv", "record,damping,period,pga\nr,0.05,0.1,1\n");
    s.put("target.txt", "T Sa\n0.1 1.5\n1 1\n");
    s.put("bad_target.txt", "0.1 1.5\n0 1\n");
    const outcome o = run_plot(s, c.args);
    EXPECT_EQ(o.status, "exit " + std::to_string(c.status)) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    bool svg = false;
    for (const std::string& name : s.listing()) {
      EXPECT_EQ(name.find(".p.svg"), std::string::npos) << name;  // no temporary left
      svg = svg || name == "p.svg";
    }
    EXPECT_EQ(svg, c.status == 0);
    if (c.status == 0) {
      EXPECT_NE(o.err.find("below 0.9 x target"), std::string::npos) << o.err;
      EXPECT_TRUE(parsed_svg(black_box::slurp(s.work() / "p.svg")).ok);
    }
  }
}

TEST(plot_cli, help_and_version) {
  scratch s;
  const outcome help = run_plot(s, {"--help"});
  EXPECT_EQ(help.status, "exit 0");
  for (const char* word :
       {"--spectra", "--size", "1200x800", "--yscale", "--stat", "mean", "--band", "p16-84",
        "--title", "--units", "--target", "--check", "pixels", " s", "--version"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(help.out.find(word), std::string::npos);
  }
  const outcome version = run_plot(s, {"--version"});
  EXPECT_EQ(version.status, "exit 0");
  EXPECT_NE(version.out.find("spectra-plot"), std::string::npos);
}

TEST(plot_cli, batch_output_of_generated_records_with_target) {
  scratch s;
  ASSERT_EQ(run_program(s, SPECTRA_MAKE_RECORDS, {"rec", "4", "1500"}).status, "exit 0");
  std::vector<std::string> args;
  for (const auto& e : fs::directory_iterator(s.work() / "rec")) {
    if (e.path().extension() == ".AT2") args.push_back(e.path().string());
  }
  ASSERT_EQ(args.size(), 4u);
  for (const char* a : {"-d", "0.02,0.05", "-p", "log:0.02:5:120", "-o", "long.csv"})
    args.push_back(a);
  const outcome batch = run_program(s, SPECTRA_BATCH_BIN, args);
  ASSERT_EQ(batch.status, "exit 0") << batch.err;
  s.put("target.txt", "0.02 0.2\n0.5 0.6\n5 0.05\n");
  const outcome o = run_plot(s, {"long.csv", "-o", "p.svg", "--target", "target.txt", "--check",
                                 "0.1:1", "--spectra", "psa,sd", "--units", "g"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  ASSERT_TRUE(svg.ok);
  EXPECT_EQ(paths(svg.panel("psa"), "stat").size(), 2u);  // one per damping
  EXPECT_EQ(paths(svg.panel("psa"), "records").size(), 8u);
  EXPECT_EQ(paths(svg.panel("psa"), "target").size(), 1u);
  EXPECT_EQ(paths(svg.panel("sd"), "target").size(), 0u);
  EXPECT_NE(black_box::slurp(s.work() / "p.svg").find("[m]"), std::string::npos);
  EXPECT_NE(o.err.find("damping 2 %"), std::string::npos) << o.err;
}

TEST(plot_cli, legacy_grid_200_records_stay_under_5_mb) {
  scratch s;
  s.put("suite.csv", long_csv(200, legacy_grid(), 3));
  const outcome o = run_plot(s, {"suite.csv", "-o", "p.svg", "--spectra", "sa,psa"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  const auto size = fs::file_size(s.work() / "p.svg");
  std::printf("200 records on the legacy grid, two panels: %ju bytes\n",
              static_cast<std::uintmax_t>(size));
  EXPECT_LT(size, 5u * 1000 * 1000);
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  ASSERT_TRUE(svg.ok);
  EXPECT_EQ(paths(svg.panel("sa"), "records").size(), 200u);
}

TEST(plot_cli, table_with_stars_and_nan_counts_left_out_points) {
  scratch s;
  s.put("t.csv",
        table_text({"  0.1000,********,    0.10,    0.01", "  0.2000,    2.00,     nan,    0.02",
                    "  1.0000,    0.00,    0.20,    0.02"},
                   1));
  const outcome o = run_plot(s, {"t.csv", "-o", "p.svg", "--spectra", "sa,sv", "--yscale", "log"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  EXPECT_NE(o.err.find("3 points left out"), std::string::npos) << o.err;
  EXPECT_NE(black_box::slurp(s.work() / "p.svg").find("damping not recorded"), std::string::npos);
}

// ---------------------------------------------------------------- rendering

struct image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)) *
                 4];
  }
};

bool read_png(const fs::path& path, image& img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGBA;
  img.width = static_cast<int>(p.width);
  img.height = static_cast<int>(p.height);
  img.rgba.resize(PNG_IMAGE_SIZE(p));
  return png_image_finish_read(&p, nullptr, img.rgba.data(), 0, nullptr) != 0;
}

TEST(plot_render, mean_line_pixels_where_they_belong) {
  if (!fs::exists(SPECTRA_RSVG_CONVERT))
    GTEST_SKIP() << "rsvg-convert is gone: " SPECTRA_RSVG_CONVERT;
  scratch s;
  // Records at 1 and 3 everywhere: the mean is the line at 2.
  std::string csv = "record,damping,period,sa\n";
  for (const char* r : {"a", "b"}) {
    for (const double t : {0.05, 0.1, 0.5, 1.0, 5.0, 10.0}) {
      csv += std::string(r) + ",0.05," + std::to_string(t) + (r[0] == 'a' ? ",1\n" : ",3\n");
    }
  }
  s.put("l.csv", csv);
  const outcome o = run_plot(s, {"l.csv", "-o", "p.svg"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  launch how;
  how.bin = SPECTRA_RSVG_CONVERT;
  how.args = {"-o", "p.png", "p.svg"};
  const outcome r = s.run(how, "");
  ASSERT_EQ(r.status, "exit 0") << r.err;
  EXPECT_EQ(r.err, "");  // no warnings
  image img;
  ASSERT_TRUE(read_png(s.work() / "p.png", img));
  ASSERT_EQ(img.width, 1200);
  ASSERT_EQ(img.height, 800);
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  const auto* panel = svg.panel("sa");
  const box b = plot_area(panel);
  const double y2 = tick_at(panel, "tick-y", 2);
  ASSERT_FALSE(std::isnan(y2));
  const auto dark_blue = [](const unsigned char* px) {
    return px[0] < 110 && px[1] < 140 && px[2] > 120 && px[2] - px[0] > 60;
  };
  for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    SCOPED_TRACE(f);
    const int x = static_cast<int>(b.x0 + f * (b.x1 - b.x0));
    const int y = static_cast<int>(std::lround(y2));
    EXPECT_TRUE(dark_blue(img.at(x, y)) || dark_blue(img.at(x, y - 1)));
    for (const int off : {-12, 12, -40, 40}) {
      SCOPED_TRACE(off);
      EXPECT_FALSE(dark_blue(img.at(x, y + off)));
    }
  }
}

}  // namespace
}  // namespace spectra::plot
