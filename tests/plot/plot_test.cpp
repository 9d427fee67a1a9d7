// Tests of spectra-plot: readers, statistics, the SVG read back with an XML parser, a rendering
// of it, and the real binary's statuses and outputs.
#include <gtest/gtest.h>
#include <png.h>
#include <tinyxml2.h>

#include <algorithm>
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
#include "plot/units.h"

namespace spectra::plot {
namespace {

namespace fs = std::filesystem;
using black_box::launch;
using black_box::outcome;
using black_box::scratch;

// Returned for anything missing; any comparison with NaN fails, so a missing element shows up as a
// failed expectation.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- helpers

// Returns the numbers of path data `d` as points.
std::vector<point> path_points(const char* d) {
  // Scans the text and hands each run that starts with a digit, '-' or '.' to `strtod`; path
  // commands and separators are skipped. "M1,2L3,4" gives (1,2) and (3,4).
  std::vector<double> v;
  const char* p = d;
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      char* end = nullptr;
      // `strtod` moves `end` past the whole number, exponent included, so "1e-3" stays one number.
      v.push_back(std::strtod(p, &end));
      p = end;
    } else {
      ++p;
    }
  }
  std::vector<point> pts;
  // Numbers pair up as x, y; an odd last number is dropped.
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back({v[i], v[i + 1]});
  return pts;
}

double attr(const tinyxml2::XMLElement* e, const char* name) {
  const char* s = e->Attribute(name);
  // NaN when the attribute is absent.
  return s ? std::strtod(s, nullptr) : nan;
}

std::string cls(const tinyxml2::XMLElement* e) {
  const char* s = e->Attribute("class");
  return s ? s : "";
}

// Calls `f` for every element under `e`, depth first.
template <class F>
void each(const tinyxml2::XMLElement* e, F&& f) {
  // Children before later siblings, each child before its own children; `e` itself is not visited.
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
    // Tests assert `ok` before walking the document, as the walk needs a root element.
    ok = doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
  }
  // Returns the element whose id is "panel-" followed by `q`; with several matches the last in
  // document order wins, and nullptr when none does.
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

// The panel's plot-area rectangle as its corners: x0, y0 at its top left, x1 = x + width, y1 = y +
// height.
box plot_area(const tinyxml2::XMLElement* panel) {
  const tinyxml2::XMLElement* r = nullptr;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    if (cls(e) == "plot-area") r = e;
  });
  // All NaN when the panel has no plot-area element.
  if (!r) return {nan, nan, nan, nan};
  return {attr(r, "x"), attr(r, "y"), attr(r, "x") + attr(r, "width"),
          attr(r, "y") + attr(r, "height")};
}

// Returns the position of the tick of class `c` with value `v`: x1 for x ticks, y1 for y ticks.
double tick_at(const tinyxml2::XMLElement* panel, const std::string& c, double v) {
  double at = nan;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    // The class must start with `c` (`rfind` at 0 tests a prefix), and the value must match within
    // a relative 1e-9; a value of 0 needs an exact match.
    if (cls(e).rfind(c, 0) == 0 && std::fabs(attr(e, "data-value") - v) <= 1e-9 * std::fabs(v)) {
      at = attr(e, c == "tick-x" ? "x1" : "y1");
    }
  });
  return at;
}

// Returns the path elements under `panel` whose own or parent's class is `c`.
std::vector<const tinyxml2::XMLElement*> paths(const tinyxml2::XMLElement* panel,
                                               const std::string& c) {
  // Takes a path with class `c`, or a path without its own class under a parent of class `c`, so
  // lines grouped under a classed element count as well.
  std::vector<const tinyxml2::XMLElement*> out;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    if (std::string(e->Name()) != "path") return;
    // The root's parent is the document, not an element, so `parent` can be null.
    const auto* parent = e->Parent()->ToElement();
    if (cls(e) == c || (parent && cls(parent) == c && cls(e).empty())) out.push_back(e);
  });
  return out;
}

curve make_curve(const std::string& name, double damping, std::vector<double> t,
                 std::vector<double> sa) {
  // A curve with the one spectrum "sa", which is the panel the drawing tests look at.
  curve c;
  c.record = name;
  c.damping = damping;
  c.period = std::move(t);
  c.value["sa"] = std::move(sa);
  return c;
}

target_spectrum make_target(const std::string& name, std::vector<double> t, std::vector<double> v) {
  target_spectrum target;
  target.name = name;
  target.period = std::move(t);
  target.value = std::move(v);
  return target;
}

std::vector<double> legacy_grid() {
  std::vector<double> t;
  // 2991 periods from 0.05 s in steps of 0.005 s, the last 0.05 + 0.005 * 2990 = 15 s.
  for (int i = 0; i < 2991; ++i) t.push_back(0.05 + 0.005 * i);
  return t;
}

outcome run_plot(const scratch& s, std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  // Runs the default binary of `launch`; `run_program` below names another.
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
  // A table header with `n` columns of each of Acc, Vel and Dis, grouped by kind: for n = 2 the
  // columns after the period are Acc, Acc, Vel, Vel, Dis, Dis. A row then needs 1 + 3n fields.
  std::string head = " period(s)";
  for (const char* l : {",Acc", ",Vel", ",Dis"}) {
    for (int i = 0; i < n; ++i) head += std::string("      ") + l;
  }
  std::string out = head + "\n";
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

TEST(plot_read, spectrum_table_with_stars_and_nan) {
  // With two records the first row reads record 1 Sa 1.25, record 2 Sa stars, record 1 Sv 0.10,
  // record 2 Sv nan, and Sd 0.01 and 0.02.
  const std::string t =
      table_text({"  0.0500,    1.25,********,    0.10,     nan,    0.01,    0.02",
                  "  0.0550,    1.50,    2.00,    0.20,    0.30,    0.03,    0.04"},
                 2);
  const read_result r = read_spectra("t.csv", t);
  ASSERT_FALSE(r.error) << r.error->what;
  // Two Acc columns make two curves, named by their order.
  ASSERT_EQ(r.curves.size(), 2u);
  EXPECT_EQ(r.curves[1].record, "record 2");
  // A table holds no damping, so it reads as NaN.
  EXPECT_TRUE(std::isnan(r.curves[0].damping));
  EXPECT_EQ(r.spectra, (std::vector<std::string>{"sa", "sv", "sd"}));
  EXPECT_EQ(r.curves[0].period[1], 0.055);
  EXPECT_EQ(r.curves[0].value.at("sa")[0], 1.25);
  EXPECT_TRUE(std::isnan(r.curves[1].value.at("sa")[0]));  // ********
  EXPECT_TRUE(std::isnan(r.curves[1].value.at("sv")[0]));  // nan
  EXPECT_EQ(r.curves[1].value.at("sd")[1], 0.04);
}

TEST(plot_read, long_csv_with_quoted_names) {
  // The first two rows share record and damping and make one curve; a quoted name keeps its comma,
  // and a doubled quote inside quotes is one quote.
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
  EXPECT_EQ(r.spectra, (std::vector<std::string>{"sa", "psa"}));
  // "inf" reads as an infinity, not an error.
  EXPECT_TRUE(std::isinf(r.curves[0].value.at("sa")[1]));
  EXPECT_EQ(r.curves[0].value.at("psa")[1], 3.0);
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
      {"long column twice", "record,damping,period_s,sd_m,sa_g,sd_m\n", 1, "twice"},
      {"long unknown column", "record,damping,period,foo\n", 1, "no spectrum"},
      {"long without data", "record,damping,period,sa\n", 2, "no data"},
      {"long bad period", "record,damping,period,sa\nr,0.05,0.1,1\nr,0.05,x,1\n", 3, "period"},
      {"long periods back", "record,damping,period,sa\nr,0.05,0.2,1\nr,0.05,0.1,1\n", 3,
       "not increasing"},
      {"long open quote", "record,damping,period,sa\n\"r,0.05,0.2,1\n", 2, "closing quote"},
      {"long field count", "record,damping,period,sa\nr,0.05,0.2\n", 2, "3 fields"},
  };
  // Each bad input must fail on the expected line, name the expected words, and give error text
  // that begins with the file name and that line.
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const read_result r = read_spectra("f.csv", c.bytes);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, c.line);
    EXPECT_NE(r.error->what.find(c.words), std::string::npos) << r.error->what;
    EXPECT_EQ(error_text(*r.error).rfind("f.csv:" + std::to_string(c.line) + ": ", 0), 0u);
  }
}

// Read in pieces from a file, at every piece size from one byte, a CSV gives what its bytes held
// whole give: the same curves, or the same error on the same line. Rows cut between pieces,
// quoted names across line ends, CR LF, blank lines, a record coming back after another, a pair's
// empty Sa column, no line end at the end.
TEST(plot_read, file_in_pieces_as_bytes_whole) {
  const std::vector<std::string> inputs = {
      "record,damping,period_s,sa_g,rotd50_g,rotd100_angle_deg\n"
      "a,0.05,0.1,1,,\n\"b\nc, d\",0.05,0.1,,2,30\r\n\"b\nc, d\",0.05,0.2,,3,40\n\n"
      "a,0.05,0.2,1.5,,\na,0.02,0.1,7,,\n \t\na,-0,0.3,8,,\na,0,0.4,9,,",
      "record,damping,period,sa\nr,0.05,0.1,1\nr,0.05,0.2,2\n",
      "record,damping,period,sa\nr,0.05,0.1,1\nr,0.05,0.05,2\n",     // periods back
      "record,damping,period,sa\nr,0.05,0.1,1\n\"r,0.05,0.2,1\n",    // open quote at the end
      "record,damping,period,sa\nr,0.05,0.1,1\n\"r\n\",0.05,x,1\n",  // error after a quoted line
                                                                     // end
      "record,damping,period,sa\nr,0.05,0.1,1\nr,0.05,0.2\n",        // field count
      "record,damping,period_s,sa_g\n",                              // no data
      "record,damping,period_s,foo\nr,0.05,0.1,1\n",                 // header
      table_text({"  0.0500,    1.25,    2.00,    0.10"}, 1),
  };
  // NaN counts as equal to NaN, as an empty cell read twice gives NaN both times.
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
             return x == y || (std::isnan(x) && std::isnan(y));
           });
  };
  scratch s;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::string path = (s.work() / ("in" + std::to_string(k) + ".csv")).string();
    // Written under the same path the whole read names, so error texts of the two reads carry the
    // same file name.
    s.put("in" + std::to_string(k) + ".csv", inputs[k]);
    const read_result whole = read_spectra(path, inputs[k]);
    // From one byte up to a piece larger than any input, which reads the file at once.
    for (const std::size_t piece : {1, 2, 3, 5, 8, 13, 64, 1 << 20}) {
      SCOPED_TRACE("input " + std::to_string(k) + ", pieces of " + std::to_string(piece));
      const read_result r = read_spectra_file(path, records::max_record_bytes, piece);
      // Both reads fail or both succeed; on failure the full error texts must match, file name and
      // line included.
      ASSERT_EQ(r.error.has_value(), whole.error.has_value());
      if (whole.error) {
        EXPECT_EQ(error_text(*r.error), error_text(*whole.error));
        continue;
      }
      EXPECT_EQ(r.spectra, whole.spectra);
      EXPECT_EQ(r.units, whole.units);
      ASSERT_EQ(r.curves.size(), whole.curves.size());
      for (std::size_t c = 0; c < r.curves.size(); ++c) {
        EXPECT_EQ(r.curves[c].record, whole.curves[c].record);
        EXPECT_TRUE(same({r.curves[c].damping}, {whole.curves[c].damping}));
        EXPECT_TRUE(same(r.curves[c].period, whole.curves[c].period));
        ASSERT_EQ(r.curves[c].value.size(), whole.curves[c].value.size());
        for (const auto& [name, values] : whole.curves[c].value) {
          EXPECT_TRUE(r.curves[c].value.contains(name) && same(r.curves[c].value.at(name), values))
              << name;
        }
      }
    }
  }
  // The first input's curves, as the whole read gives them.
  const read_result first = read_spectra("f.csv", inputs[0]);
  ASSERT_FALSE(first.error) << first.error->what;
  ASSERT_EQ(first.curves.size(), 4u);
  EXPECT_EQ(first.curves[1].record, "b\nc, d");
  // Its Sa cells are empty on every row, so it has no Sa at all.
  EXPECT_FALSE(first.curves[1].value.contains("sa"));
  // The row of a at 0.05 that comes back after b's rows joins its first curve.
  EXPECT_EQ(first.curves[0].value.at("sa"), (std::vector<double>{1, 1.5}));
  EXPECT_EQ(first.curves[3].period, (std::vector<double>{0.3, 0.4}));  // -0 and 0 are one
}

// A file that cannot be read says so as records::read_bytes does.
TEST(plot_read, fields_only_checked_as_those_read) {
  // A text in a column that is drawn, and in the RotD angle's, which is only checked: the same
  // error or none.
  const std::string digits70(70, '7'), digits101 = "1" + std::string(100, '0');
  const std::vector<std::string> texts = {
      "12",     "-.5",     "5.",    "0.08275907357093991",
      "1e5",    "-",       ".",     "1.2.3",
      "--1",    "+1",      "1e999", "1e101",
      digits70, digits101, "abc",   "nan",
      "-inf",   "0x10",    "\"7\"", "1 2",
      "-0",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // The text as an Sa value in row 3, and the same text in the RotD angle column with Sa fine;
    // the two reads must fail alike or not at all.
    const read_result drawn =
        read_spectra("l.csv", "record,damping,period_s,sa_g\nr,0.05,0.1,1\nr,0.05,0.2," + t + "\n");
    const read_result checked = read_spectra(
        "l.csv",
        "record,damping,period_s,sa_g,rotd100_angle_deg\nr,0.05,0.1,1,0\nr,0.05,0.2,1," + t + "\n");
    ASSERT_EQ(drawn.error.has_value(), checked.error.has_value());
    if (drawn.error) {
      EXPECT_EQ(checked.error->line, drawn.error->line);
      // Text before the first space is dropped, as it may differ between the two columns; the line
      // and the rest must match.
      EXPECT_EQ(checked.error->what.substr(checked.error->what.find(' ')),
                drawn.error->what.substr(drawn.error->what.find(' ')));
    }
  }
  // The damping of the row before, as text: the same value in other digits is the same curve,
  // and an empty one is no number.
  const read_result same =
      read_spectra("l.csv", "record,damping,period_s,sa_g\nr,0.05,0.1,1\nr,0.050,0.2,2\n");
  ASSERT_FALSE(same.error);
  ASSERT_EQ(same.curves.size(), 1u);
  EXPECT_EQ(same.curves[0].period, (std::vector<double>{0.1, 0.2}));
  const read_result none =
      read_spectra("l.csv", "record,damping,period_s,sa_g\nr,0.05,0.1,1\nr,,0.2,2\n");
  // An empty damping fails on its own line, 3.
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->line, 3);
  EXPECT_EQ(none.error->what, "damping '' is no number");
  // Fields of every length about the eight bytes the split takes at a time, lines ending in CR LF
  // or LF.
  std::string text = "record,damping,period_s,sa_g\n";
  // For each n from 1 to 20 a record named by n copies of one letter with an Sa of n ones: n = 3
  // gives "ddd,0.05,0.1,111" ending in CR LF, as odd n do.
  for (std::size_t n = 1; n <= 20; ++n) {
    text += std::string(n, static_cast<char>('a' + n)) + ",0.05,0.1," + std::string(n, '1') +
            (n % 2 ? "\r\n" : "\n");
  }
  const read_result split = read_spectra("l.csv", text);
  ASSERT_FALSE(split.error) << split.error->what;
  ASSERT_EQ(split.curves.size(), 20u);
  for (std::size_t n = 1; n <= 20; ++n) {
    EXPECT_EQ(split.curves[n - 1].record, std::string(n, static_cast<char>('a' + n)));
    // Sa must equal `std::stod` of the same digits exactly, up to twenty ones.
    EXPECT_EQ(split.curves[n - 1].value.at("sa")[0], std::stod(std::string(n, '1')));
  }
}

TEST(plot_read, file_errors_as_read_bytes) {
  scratch s;
  s.put("empty.csv", "");
  fs::create_directories(s.work() / "folder");
  s.put("big.csv", "record,damping,period,sa\nr,0.05,0.1,1\n");
  // A missing file, an empty one and a folder must fail with the text `read_bytes` gives for each.
  for (const std::string name : {"missing.csv", "empty.csv", "folder"}) {
    SCOPED_TRACE(name);
    const std::string path = (s.work() / name).string();
    const read_result r = read_spectra_file(path);
    const records::file_bytes f = records::read_bytes(path);
    ASSERT_TRUE(r.error && f.error);
    EXPECT_EQ(error_text(*r.error), error_text(*f.error));
  }
  // A limit of 16 bytes read in pieces of 4: the 38-byte file is refused with the limit named.
  const read_result big = read_spectra_file((s.work() / "big.csv").string(), 16, 4);
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->what, "larger than 16 bytes, the most a record file may hold");
}

TEST(plot_read, targets) {
  struct row {
    const char* what;
    const char* bytes;
    // A refusal without a line gives 0 as well.
    long line;  // 0: read
    std::size_t points;
  };
  const std::vector<row> rows = {
      {"header and comment", "period value\n# EC8\n0.1 0.5\n0.5,1.0\n2\t0.3\n", 0, 3},
      {"zero period first", "0 0.4\n0.5 1\n", 0, 2},
      {"zero period later", "0.1 0.4\n0 1\n", 2, 0},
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

TEST(plot_read, unit_named_columns) {
  struct row {
    const char* what;
    const char* header;
    std::vector<std::string> spectra;
    // Acceleration, velocity and displacement units; one is empty when no column of its kind names
    // a unit.
    unit_set units;
  };
  const std::vector<row> rows = {
      {"g with RotD",
       "record,damping,period_s,sa_g,sv_m_s,sd_m,psa_g,psv_m_s,rotd50_g,rotd5.5_g,rotd00_angle_deg,"
       "rotd100_angle_deg",
       {"sa", "sv", "sd", "psa", "psv", "rotd50", "rotd5.5"},
       {"g", "m/s", "m"}},
      {"m/s2", "record,damping,period_s,psa_m_s2,sd_m", {"psa", "sd"}, {"m/s2", "", "m"}},
      {"cm/s2 any order",
       "record,damping,period_s,sd_cm,sv_cm_s,sa_cm_s2",
       {"sd", "sv", "sa"},
       {"cm/s2", "cm/s", "cm"}},
      {"mm/s2",
       "record,damping,period_s,rotd100_mm_s2,psv_mm_s",
       {"rotd100", "psv"},
       {"mm/s2", "mm/s", ""}},
      {"unknown units",
       "record,damping,period_s,sa,sv,rotd50,rotd00_angle_deg",
       {"sa", "sv", "rotd50"},
       {"", "", ""}},
      {"older files",
       "record,damping,period,sa,psa,rotd50,rotd00_angle,rotd100_angle",
       {"sa", "psa", "rotd50"},
       {"", "", ""}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const std::string header = c.header;
    // The comma count: the row below gets as many commas, one field per column.
    // "record,damping,period_s,psa_m_s2,sd_m" has 4, so the row is "r,0.05,0.1,," with empty
    // spectrum values.
    const auto fields = static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
    const read_result r =
        read_spectra("l.csv", header + "\nr,0.05,0.1" + std::string(fields - 2, ',') + "\n");
    ASSERT_FALSE(r.error) << r.error->what;
    EXPECT_EQ(r.spectra, c.spectra);
    EXPECT_EQ(r.units, c.units);
  }
}

TEST(plot_read, unit_named_columns_refused) {
  struct row {
    const char* header;
    const char* words;
  };
  const std::vector<row> rows = {
      {"record,damping,period_s,sa_cm_s", "'sa_cm_s' names no unit of its kind"},
      {"record,damping,period_s,sd_cm_s2", "'sd_cm_s2' names no unit of its kind"},
      {"record,damping,period_s,sa_gal", "names no unit"},
      {"record,damping,period_s,sa_g,psa_cm_s2", "columns in g and cm/s2"},
      {"record,damping,period_s,sa_g,psa", "some columns name their unit and some do not"},
      {"record,damping,psa_g@0.1,psa_g@0.2", "a wide CSV"},
      {"record,damping,period_s,psa_g@0.1", "wide"},
      {"record,damping,period_s,rotd101_g", "no spectrum"},
      {"record,damping,period_s,rotd00_angle_deg", "needs spectra"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.header);
    const read_result r = read_spectra("l.csv", std::string(c.header) + "\nr,0.05,0.1,1\n");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, 1);
    EXPECT_NE(r.error->what.find(c.words), std::string::npos) << r.error->what;
  }
}

// As spectra-batch --rotd writes them: components with spectra and no RotD, pairs the other way.
const char* const rotd_csv =
    "record,damping,period_s,sa_g,psa_g,rotd50_g,rotd100_g,rotd00_angle_deg,rotd100_angle_deg\n"
    "a,0.05,0.1,0.5,0.49,,,,\n"
    "a,0.05,1,0.2,0.19,,,,\n"
    "b,0.05,0.1,0.3,0.29,,,,\n"
    "b,0.05,1,0.1,0.09,,,,\n"
    "a+b,0.05,0.1,,,0.4,0.55,12,102\n"
    "a+b,0.05,1,,,0.15,0.21,40,130\n";

TEST(plot_read, pairs_have_rotd_and_components_spectra) {
  const read_result r = read_spectra("r.csv", rotd_csv);
  ASSERT_FALSE(r.error) << r.error->what;
  // Records a and b and the pair a+b; each keeps only the spectra it has values for.
  ASSERT_EQ(r.curves.size(), 3u);
  EXPECT_EQ(r.spectra, (std::vector<std::string>{"sa", "psa", "rotd50", "rotd100"}));
  for (const curve& c : r.curves) {
    SCOPED_TRACE(c.record);
    const bool pair = c.record == "a+b";
    EXPECT_EQ(c.value.count("sa"), pair ? 0u : 1u);
    EXPECT_EQ(c.value.count("rotd50"), pair ? 1u : 0u);
    EXPECT_EQ(c.value.count("rotd100"), pair ? 1u : 0u);
  }
  // curves[2] is the pair, and index 1 is its period of 1 s.
  EXPECT_EQ(r.curves[2].value.at("rotd100")[1], 0.21);
  // A record missing one value is not a record without that spectrum.
  const read_result gap = read_spectra(
      "g.csv", "record,damping,period_s,sa_g,psa_g\na,0.05,0.1,0.5,\na,0.05,1,0.2,0.3\n");
  ASSERT_FALSE(gap.error) << gap.error->what;
  // One empty psa cell keeps the spectrum; the cell reads as NaN.
  ASSERT_EQ(gap.curves[0].value.count("psa"), 1u);
  EXPECT_TRUE(std::isnan(gap.curves[0].value.at("psa")[0]));
}

TEST(plot_read, spectrum_names) {
  // A RotD percentile of one digit gets a leading zero; a decimal percentile stays as written;
  // above 100, missing, negative, in exponent form or in capitals, a name is refused.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"sa", "sa"},
      {"psv", "psv"},
      {"rotd50", "rotd50"},
      {"rotd0", "rotd00"},
      {"rotd00", "rotd00"},
      {"rotd5", "rotd05"},
      {"rotd5.5", "rotd5.5"},
      {"rotd100", "rotd100"},
      {"rotd84.1", "rotd84.1"},
      {"rotd101", ""},
      {"rotd", ""},
      {"rotd-1", ""},
      {"pga", ""},
      {"Sa", ""},
      {"rotd1e1", ""},
  };
  for (const auto& [text, name] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(spectrum_name(text).value_or(""), name);
  }
}

TEST(plot_read, values_beyond_drawing_refused) {
  struct row {
    const char* what;
    std::string bytes;
    long line;
  };
  // Each such number is refused on its own line with the same words, whether it is a period or a
  // value, in a long CSV or a table.
  const std::vector<row> rows = {
      {"long period", "record,damping,period_s,sa_g\nr,0.05,0.1,1\nr,0.05,1.7e308,1\n", 3},
      {"long value", "record,damping,period_s,sa_g\nr,0.05,0.1,-1.7e308\n", 2},
      {"table value", table_text({"  0.1000,  1e200,    0.10,    0.01"}, 1), 2},
      {"table period", table_text({"  1e101,  1,    0.10,    0.01"}, 1), 2},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const read_result r = read_spectra("f.csv", c.bytes);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, c.line);
    EXPECT_NE(r.error->what.find("beyond what can be drawn"), std::string::npos) << r.error->what;
  }
  for (const char* bytes : {"0.1 1\n1.7e308 1\n", "0.1 1\n1 1.7e308\n", "0.1 1\n1 -1e101\n"}) {
    SCOPED_TRACE(bytes);
    const target_result t = read_target("t.txt", bytes);
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.error->line, 2);
    EXPECT_NE(t.error->what.find("beyond what can be drawn"), std::string::npos) << t.error->what;
  }
  // Infinities and NaN stay points left out of their line, as before.
  EXPECT_FALSE(read_spectra("f.csv", "record,damping,period_s,sa_g\nr,0.05,0.1,inf\n").error);
}

TEST(plot_read, target_units_and_damping) {
  struct row {
    const char* what;
    const char* bytes;
    const char* given;
    const char* unit;  // nullptr: refused
    double damping;
    long line;  // of the refusal
  };
  // Without any statement the damping is 0.05 and the unit empty. A header or comment names the
  // unit, a given unit must agree with it, and two units or a damping without a percent sign are
  // refused on the line that says so.
  const std::vector<row> rows = {
      {"none", "0.1 1\n1 0.5\n", "", "", 0.05, 0},
      {"given", "0.1 1\n1 0.5\n", "cm/s2", "cm/s2", 0.05, 0},
      {"header brackets", "T [s]  Sa [g]\n0.1 1\n1 0.5\n", "", "g", 0.05, 0},
      {"header column name", "period_s,sa_cm_s2\n0.1 1\n1 0.5\n", "", "cm/s2", 0.05, 0},
      {"header gal", "T Sa(gal)\n0.1 1\n1 0.5\n", "", "cm/s2", 0.05, 0},
      {"comment", "# ASCE 7-16, 5% damping, in M/S/S\n0.1 1\n1 0.5\n", "", "m/s2", 0.05, 0},
      {"comment damping ratio", "# damping ratio = 0.02\n# Sa in g\n0.1 1\n1 0.5\n", "", "g", 0.02,
       0},
      {"percent after", "# xi: 10 %\n0.1 1\n1 0.5\n", "m/s2", "m/s2", 0.1, 0},
      {"header agrees", "T Sa[g]\n0.1 1\n1 0.5\n", "g", "g", 0.05, 0},
      {"header disagrees", "T Sa[g]\n0.1 1\n1 0.5\n", "cm/s2", nullptr, 0, 1},
      {"two units", "# 1 g = 9.81 m/s2\n0.1 1\n1 0.5\n", "", nullptr, 0, 1},
      {"two units settled", "# 1 g = 9.81 m/s2\n0.1 1\n1 0.5\n", "g", "g", 0.05, 0},
      {"damping without percent", "# damping 5\n0.1 1\n1 0.5\n", "", nullptr, 0, 1},
      {"two dampings", "# damping 5 %\n# damping 2 %\n0.1 1\n1 0.5\n", "", nullptr, 0, 2},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    const target_result r = read_target("t.txt", c.bytes, c.given);
    if (!c.unit) {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->line, c.line) << r.error->what;
      continue;
    }
    ASSERT_FALSE(r.error) << r.error->what;
    EXPECT_EQ(r.target.unit, c.unit);
    EXPECT_EQ(r.target.damping, c.damping);
  }
}

TEST(plot_units, spellings_and_factors) {
  // Spellings fold to one form: "gal" and "CM/SEC/SEC" are cm/s2; velocity units and unknown ones
  // give empty.
  const std::vector<std::pair<const char*, const char*>> spellings = {{"g", "g"},
                                                                      {"G", "g"},
                                                                      {"gal", "cm/s2"},
                                                                      {"cm/s2", "cm/s2"},
                                                                      {"CM/SEC/SEC", "cm/s2"},
                                                                      {"m/s**2", "m/s2"},
                                                                      {"mm_s2", "mm/s2"},
                                                                      {"m_s2", "m/s2"},
                                                                      {"(g)", "g"},
                                                                      {"m/s", ""},
                                                                      {"in/s2", ""},
                                                                      {"gs", ""}};
  for (const auto& [text, unit] : spellings) {
    SCOPED_TRACE(text);
    EXPECT_EQ(acceleration_unit(text), unit);
  }
  struct row {
    const char* from;
    const char* to;
    double factor;  // 0: none
  };
  // Factors exist only between units of one kind that both are known or both the same text; a
  // factor of 0 here means no factor at all.
  const std::vector<row> rows = {{"g", "cm/s2", 980.665},
                                 {"cm/s2", "g", 1 / 980.665},
                                 {"mm/s2", "m/s2", 0.001},
                                 {"m/s", "cm/s", 100},
                                 {"mm/s", "m/s", 0.001},
                                 {"cm", "mm", 10},
                                 {"m", "m", 1},
                                 {"in/s2", "in/s2", 1},
                                 {"in/s2", "g", 0},
                                 {"g", "m", 0},
                                 {"m/s", "m", 0},
                                 {"", "", 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " to " + r.to);
    const std::optional<double> f = factor(r.from, r.to);
    ASSERT_EQ(f.has_value(), r.factor != 0);
    if (f) {
      // Tolerance relative to the factor, so 0.001 and 980.665 are held to the same precision.
      EXPECT_NEAR(*f, r.factor, 1e-12 * r.factor);
    }
  }
  // An acceleration unit brings its velocity and displacement units: gal brings cm/s and cm, g
  // brings m/s and m.
  EXPECT_EQ(units_of_acceleration("gal"), (unit_set{"cm/s2", "cm/s", "cm"}));
  EXPECT_EQ(units_of_acceleration("g"), (unit_set{"g", "m/s", "m"}));
  EXPECT_FALSE(units_of_acceleration("in/s2"));
  EXPECT_EQ(column_unit(dimension::velocity, "mm_s"), "mm/s");
  // "cm_s" is a velocity spelling, so as a displacement it names nothing.
  EXPECT_EQ(column_unit(dimension::displacement, "cm_s"), "");
}

// ---------------------------------------------------------------- statistics

TEST(plot_stats, statistics_and_bands) {
  // At the first period the values are 1, 2 and 4; at the second, 1, NaN and 4.
  const std::vector<double> a = {1, 1}, b = {2, nan}, c = {4, 4};
  const std::vector<const std::vector<double>*> v = {&a, &b, &c};
  struct row {
    statistic s;
    band_kind b;
    double centre, low, high;  // at the first period
  };
  // Sample standard deviation about the mean 7/3, divided by n - 1 = 2.
  const double sd = std::sqrt(((1 - 7.0 / 3) * (1 - 7.0 / 3) + (2 - 7.0 / 3) * (2 - 7.0 / 3) +
                               (4 - 7.0 / 3) * (4 - 7.0 / 3)) /
                              2);
  const double lsd = std::log(2.0);  // ln 1, ln 2, ln 4: mean ln 2, sd ln 2
  // The percentile rows match interpolation between the sorted values 1, 2, 4: the 16th at 0.16 *
  // 2 = 0.32 gives 1.32, the 84th at 1.68 gives 2 + 0.68 * 2 = 3.36.
  const std::vector<row> rows = {
      {statistic::mean, band_kind::sd, 7.0 / 3, 7.0 / 3 - sd, 7.0 / 3 + sd},
      {statistic::mean, band_kind::p16_84, 7.0 / 3, 1 + 0.32 * 1, 2 + 0.68 * 2},
      {statistic::median, band_kind::p16_84, 2, 1.32, 3.36},
      {statistic::geomean, band_kind::sd, 2, std::exp(lsd - lsd), std::exp(lsd + lsd)},
  };
  for (const row& r : rows) {
    // A number naming the statistic and band, to tell rows apart in failures.
    SCOPED_TRACE(static_cast<int>(r.s) * 10 + static_cast<int>(r.b));
    const summary s = summarise(v, r.s, r.b);
    EXPECT_NEAR(s.centre[0], r.centre, 1e-12);
    EXPECT_NEAR(s.low[0], r.low, 1e-12);
    EXPECT_NEAR(s.high[0], r.high, 1e-12);
    EXPECT_FALSE(std::isnan(s.centre[1]));  // the NaN is left out, not spread
  }
}

TEST(plot_stats, geomean_leaves_values_not_above_0_out) {
  // At the first period only 2 and 8 are above 0; at the second, 2 and 8 again.
  const std::vector<double> a = {-1, 2}, b = {0, 8}, c = {2, 0}, d = {8, -3};
  const std::vector<const std::vector<double>*> v = {&a, &b, &c, &d};
  for (const band_kind k : {band_kind::sd, band_kind::p16_84}) {
    const summary s = summarise(v, statistic::geomean, k);
    EXPECT_NEAR(s.centre[0], 4, 1e-12);  // of 2 and 8 alone
    EXPECT_NEAR(s.centre[1], 4, 1e-12);
    EXPECT_GT(s.low[0], 0);
  }
  // The arithmetic mean keeps them.
  EXPECT_NEAR(summarise(v, statistic::mean, band_kind::sd).centre[0], 2.25, 1e-12);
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
    // Periods 0.1 to 10 s are two decades, so 1 s sits halfway.
    EXPECT_NEAR(tick_at(panel, "tick-x", 1), (b.x0 + b.x1) / 2, 0.01);
    EXPECT_NEAR(tick_at(panel, "tick-x", 10), b.x1, 0.01);
    for (const double m : {2.0, 3.0, 5.0, 9.0}) {
      SCOPED_TRACE(m);
      // A period sits at (1 + log10 t) / 2 across the area: 2 s at about 0.65 of its width.
      EXPECT_NEAR(tick_at(panel, "tick-x", m), b.x0 + (1 + std::log10(m)) / 2 * (b.x1 - b.x0),
                  0.01);
    }
    const auto recs = paths(panel, "records");
    ASSERT_EQ(recs.size(), 2u);
    const std::vector<point> pts = path_points(recs[0]->Attribute("d"));
    ASSERT_EQ(pts.size(), t.size());
    // Values read back through the y ticks: 2 and 4 on a linear axis; 1 and 10 on a log axis.
    const double v0 = log_y ? 1 : 2, v1 = log_y ? 10 : 4;
    // Pixel rows of two tick values, so drawn values can be checked against the axis the picture
    // itself shows.
    const double y0 = tick_at(panel, "tick-y", v0), y1 = tick_at(panel, "tick-y", v1);
    ASSERT_FALSE(std::isnan(y0) || std::isnan(y1));
    for (std::size_t i = 0; i < t.size(); ++i) {
      SCOPED_TRACE(t[i]);
      EXPECT_NEAR(pts[i].x, b.x0 + (std::log10(t[i]) + 1) / 2 * (b.x1 - b.x0), 0.006);
      const double v = cs[0].value.at("sa")[i];
      // Linear interpolation between the two ticks, in log10 of the value on a log axis.
      const double want = log_y ? y0 + (std::log10(v) - std::log10(v0)) /
                                           (std::log10(v1) - std::log10(v0)) * (y1 - y0)
                                : y0 + (v - v0) / (v1 - v0) * (y1 - y0);
      EXPECT_NEAR(pts[i].y, want, 0.011);
    }
    // The mean of 1..6 and 3..8 is 2..7.
    const auto stat = paths(panel, "stat");
    ASSERT_EQ(stat.size(), 1u);
    const std::vector<point> sp = path_points(stat[0]->Attribute("d"));
    // The mean at 0.1 s is (1 + 3) / 2 = 2: on the tick at 2 on a linear axis, log10 2 of the way
    // from 1 to 10 on a log axis.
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
    // Lognormal noise over a value that falls with the period.
    for (const double t : grid) sa.push_back(noise(rng) / (0.2 + t));
    curve c = make_curve("r" + std::to_string(r), r % 2 ? 0.05 : 0.02, grid, sa);
    c.value["sv"] = sa;
    c.value["sd"] = sa;
    // One zero per record: 30 points left out on a log axis, none on a linear one.
    c.value["sd"][100] = 0;  // not drawable on a log axis
    cs.push_back(std::move(c));
  }
  const target_spectrum target = make_target("t", {0.01, 0.3, 20}, {1, 3, 0.2});
  struct row {
    const char* what;
    bool log_y;
    std::vector<std::string> panels;
    bool with_target;
  };
  const std::vector<row> rows = {
      {"lin one panel", false, {"sa"}, false},
      {"log three panels", true, {"sa", "sv", "sd"}, true},
      {"lin target wider than data", false, {"sd", "sa"}, true},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    figure f;
    f.log_y = c.log_y;
    f.panels = c.panels;
    if (c.with_target) {
      f.target = target;
      // The check spans 0.2 to 2 s.
      f.check = std::pair{0.2, 2.0};
    }
    const drawing d = draw(f, cs);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    for (const std::string& q : c.panels) {
      const auto* panel = svg.panel(q);
      ASSERT_NE(panel, nullptr);
      const box b = plot_area(panel);
      int count = 0;
      each(panel, [&](const tinyxml2::XMLElement* e) {
        if (std::string(e->Name()) != "path") return;
        ++count;
        for (const point p : path_points(e->Attribute("d"))) {
          // Every point of every path must lie within the plot area, give or take 0.005 px.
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
  // Period 0 cannot sit on the log period axis, so both curves lose their first point.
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
    // Curve a keeps 0.1, 0.5, 1 and 2 s on a linear axis, and only 0.1 and 2 s on a log one, each
    // time as one path.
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
    // Up to 200 records each get a line; at 201 none is drawn, but the statistic, band and a note
    // remain.
    EXPECT_EQ(paths(svg.panel("sa"), "records").size(), n <= 200 ? n : 0);
    EXPECT_EQ(paths(svg.panel("sa"), "stat").size(), 1u);
    EXPECT_EQ(paths(svg.panel("sa"), "band").size(), 1u);
    EXPECT_EQ(d.svg.find("lines left out above 200") != std::string::npos, n > 200);
  }
}

TEST(plot_svg, differing_grids_draw_lines_and_no_statistic) {
  // The middle periods differ, so no statistic can be made and one note says so.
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
  // Against a flat target of 1 the threshold is 0.9. Within 0.15 to 1.5 s, 0.2 and 0.3 s are
  // below, 0.4 s is not, 0.5 s is below and 1 s is not: two runs, two shaded rectangles.
  const std::vector<curve> cs = {make_curve("a", 0.05, t, {1, 0.5, 0.5, 1, 0.8, 0.95, 0.5})};
  figure f;
  f.target = make_target("target.txt", {0.05, 5}, {1, 1});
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
  // 3001 points 0.1 px apart across 300 px.
  for (int i = 0; i <= 3000; ++i) line.push_back({10 + i * 0.1, 100 + 50 * std::sin(i * 0.01)});
  const std::vector<point> thin_line = thin(line);
  // At most one point per pixel column, so fewer than 301 remain.
  EXPECT_LT(thin_line.size(), 301u);
  for (std::size_t i = 1; i < thin_line.size(); ++i) {
    // Kept points fall in strictly later pixel columns.
    EXPECT_GT(std::floor(thin_line[i].x), std::floor(thin_line[i - 1].x));
  }
  EXPECT_EQ(thin_line.front().x, line.front().x);
  EXPECT_EQ(thin_line.back().x, line.back().x);
  // A straight line keeps its ends alone.
  EXPECT_EQ(thin({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}).size(), 2u);
}

// Returns the texts of class `c` under `e`.
std::vector<std::string> texts_of(const tinyxml2::XMLElement* e, const std::string& c) {
  // Elements without text are skipped.
  std::vector<std::string> out;
  each(e, [&](const tinyxml2::XMLElement* t) {
    if (cls(t) == c && t->GetText()) out.push_back(t->GetText());
  });
  return out;
}

const tinyxml2::XMLElement* legend_of(const parsed_svg& svg) {
  const tinyxml2::XMLElement* found = nullptr;
  // The last element with class "legend" wins; nullptr when none.
  each(svg.doc.RootElement(), [&](const tinyxml2::XMLElement* e) {
    if (cls(e) == "legend") found = e;
  });
  return found;
}

std::string legend_text(const parsed_svg& svg) {
  std::string all;
  // Each legend text followed by a newline, so tests can look for whole lines.
  for (const std::string& t : texts_of(legend_of(svg), "legend-text")) all += t + "\n";
  return all;
}

TEST(plot_svg, values_beyond_drawing_leave_no_inf_or_nan) {
  constexpr double huge = 1.7e308;
  // 1.7e308 as periods and values: a loses its point at 1 s and its last period, b its first value
  // and its last period. That is 4, and on a log axis -huge falls with its period, so 4 again.
  const std::vector<curve> cs = {make_curve("a", 0.05, {0.1, 1, huge}, {1, huge, 2}),
                                 make_curve("b", 0.05, {0.1, 1, huge}, {huge, 3, -huge})};
  for (const bool log_y : {false, true}) {
    SCOPED_TRACE(log_y);
    figure f;
    f.log_y = log_y;
    f.target = make_target("t", {0.1, 1, huge}, {1, huge, 1});
    f.check = std::pair{0.1, huge};
    const drawing d = draw(f, cs);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    EXPECT_EQ(d.svg.find("inf"), std::string::npos);
    EXPECT_EQ(d.svg.find("nan"), std::string::npos);
    EXPECT_EQ(d.left_out, 4);
  }
}

TEST(plot_svg, log_ticks_over_many_decades_stay_few) {
  // Values from 1e-300 to 1e99 on a log axis: ticks every few decades, labels apart.
  const std::vector<curve> cs = {make_curve("a", 0.05, {0.1, 1, 10}, {1e-300, 1, 1e99})};
  figure f;
  f.log_y = true;
  const parsed_svg svg(draw(f, cs).svg);
  ASSERT_TRUE(svg.ok);
  const std::vector<std::string> labels = texts_of(svg.panel("sa"), "tick-label-y");
  EXPECT_GE(labels.size(), 5u);
  EXPECT_LE(labels.size(), 13u);
}

TEST(plot_svg, period_axis_spans_the_records_and_labels_its_ends) {
  const std::vector<double> t = {0.05, 0.1, 1, 12};
  const std::vector<curve> cs = {make_curve("a", 0.05, t, {1, 2, 1, 0.5}),
                                 make_curve("b", 0.05, t, {2, 3, 2, 1})};
  figure f;
  // A target from 0.01 to 100 s is cut at the records' ends, where it goes on.
  f.target = make_target("t", {0.01, 1, 100}, {1, 1, 1});
  const drawing d = draw(f, cs);
  const parsed_svg svg(d.svg);
  ASSERT_TRUE(svg.ok);
  const auto* panel = svg.panel("sa");
  const box b = plot_area(panel);
  // The axis runs from 0.05 to 12 s, a ratio of 240, so 0.1 s sits log10 2 / log10 240 of the way
  // along.
  EXPECT_NEAR(tick_at(panel, "tick-x", 0.1),
              b.x0 + (std::log10(0.1) - std::log10(0.05)) / std::log10(240) * (b.x1 - b.x0), 0.01);
  const auto target = paths(panel, "target");
  ASSERT_EQ(target.size(), 1u);
  // The target is cut to 0.05 to 12 s, and being flat it keeps only its two ends.
  const std::vector<point> pts = path_points(target[0]->Attribute("d"));
  ASSERT_EQ(pts.size(), 2u);  // flat: its ends alone
  EXPECT_NEAR(pts.front().x, b.x0, 0.01);
  EXPECT_NEAR(pts.back().x, b.x1, 0.01);
  EXPECT_NEAR(pts.front().y, pts.back().y, 0.01);
  // Labels at both ends; a decade's label too near an end gives way.
  std::vector<std::pair<std::string, double>> labels;
  each(panel, [&](const tinyxml2::XMLElement* e) {
    // Labels whose class starts with "tick-label-x", with the x where each is drawn.
    if (cls(e).rfind("tick-label-x", 0) == 0) labels.push_back({e->GetText(), attr(e, "x")});
  });
  ASSERT_GE(labels.size(), 3u);
  // NaN when no label has that text.
  const auto at = [&](const std::string& text) {
    for (const auto& [t2, x] : labels) {
      if (t2 == text) return x;
    }
    return nan;
  };
  EXPECT_NEAR(at("0.05"), b.x0, 0.01);
  EXPECT_NEAR(at("12"), b.x1, 0.01);
  EXPECT_NEAR(at("1"), tick_at(panel, "tick-x", 1), 0.01);
  EXPECT_TRUE(std::isnan(at("10")));  // 28 pixels from 12
}

TEST(plot_svg, unit_superscripts_on_the_value_axes) {
  const std::vector<curve> cs = {make_curve("a", 0.05, {0.1, 1}, {1, 2})};
  struct row {
    unit_set unit;
    const char* title;
  };
  // A digit after a unit becomes a superscript; an empty unit leaves the brackets off.
  const std::vector<row> rows = {
      {{"cm/s2", "cm/s", "cm"}, "Spectral acceleration Sa [cm/s\u00b2]"},
      {{"g", "m/s", "m"}, "Spectral acceleration Sa [g]"},
      {{"in/s2", "in/s", "in"}, "Spectral acceleration Sa [in/s\u00b2]"},
      {{"", "", ""}, "Spectral acceleration Sa"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.title);
    figure f;
    f.unit = c.unit;
    const parsed_svg svg(draw(f, cs).svg);
    ASSERT_TRUE(svg.ok);
    EXPECT_EQ(texts_of(svg.panel("sa"), "axis-title-y"), std::vector<std::string>{c.title});
  }
  EXPECT_EQ(unit_text("m/s2"), "m/s\u00b2");
  EXPECT_EQ(unit_text("ft3/s"), "ft\u00b3/s");
  EXPECT_EQ(unit_text("m/s"), "m/s");
}

TEST(plot_svg, legend_tells_only_what_is_drawn) {
  const std::vector<double> t = {0.1, 0.5, 1};
  struct row {
    const char* what;
    std::vector<curve> curves;
    bool band;
    bool below;
    // The caller's own check, which the picture shows in place of its own.
    std::optional<std::vector<std::pair<double, double>>> shortfall = std::nullopt;
  };
  using runs = std::vector<std::pair<double, double>>;
  // A band is drawn only for more than one record. "below" follows the curves unless `shortfall`
  // gives the caller's runs: an empty list means nothing below, and {0.5, 0.5} a run at 0.5 s.
  const std::vector<row> rows = {
      {"one record, above", {make_curve("a", 0.05, t, {2, 2, 2})}, false, false},
      {"one record, below", {make_curve("a", 0.05, t, {2, 0.5, 2})}, false, true},
      {"two records, above",
       {make_curve("a", 0.05, t, {2, 2, 2}), make_curve("b", 0.05, t, {3, 3, 3})},
       true,
       false},
      {"below, the caller found it above",
       {make_curve("a", 0.05, t, {2, 0.5, 2})},
       false,
       false,
       runs{}},
      {"above, the caller found it below",
       {make_curve("a", 0.05, t, {2, 2, 2})},
       false,
       true,
       runs{{0.5, 0.5}}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    figure f;
    // A flat target of 1 from 0.1 to 1 s: 0.5 at 0.5 s is below 0.9.
    f.target = make_target("design.txt", {0.1, 1}, {1, 1});
    f.target_label = "ASCE 7-16, site D";
    f.check = std::pair{0.1, 1.0};
    f.shortfall = c.shortfall;
    const drawing d = draw(f, c.curves);
    const parsed_svg svg(d.svg);
    ASSERT_TRUE(svg.ok);
    const std::string legend = legend_text(svg);
    EXPECT_EQ(legend.find("percentile") != std::string::npos, c.band) << legend;
    EXPECT_EQ(paths(svg.panel("sa"), "band").size(), c.band ? 1u : 0u);
    EXPECT_EQ(legend.find("below") != std::string::npos, c.below) << legend;
    EXPECT_EQ(d.check_failed, c.below);
    EXPECT_EQ(d.svg.find("class=\"shortfall\"") != std::string::npos, c.below);
    EXPECT_NE(legend.find("ASCE 7-16, site D"), std::string::npos) << legend;
    // The label takes the file name's place.
    EXPECT_EQ(legend.find("design.txt"), std::string::npos) << legend;
  }
}

// A built-in target's long label and a title naming it stay inside the picture: the label is
// broken after its commas into lines the legend holds, the title set smaller.
TEST(plot_svg, long_target_label_and_title_fit) {
  const std::vector<double> t = {0.1, 0.5, 1};
  const std::string label = "ASCE 7-16 MCER (1.5 x design), SDS = 1 g, SD1 = 0.6 g, TL = 8 s";
  figure f;
  // 19 characters and the 63 of the label: 82, which allows a font size of at most 936 / (0.62 *
  // 82), about 18.
  f.title = "11 pairs scaled to " + label;
  f.target = make_target("design.txt", {0.1, 1}, {1, 1});
  f.target_label = label;
  const drawing d = draw(f, {make_curve("a", 0.05, t, {2, 2, 2})});
  const parsed_svg svg(d.svg);
  ASSERT_TRUE(svg.ok);
  const std::string legend = legend_text(svg);
  EXPECT_NE(legend.find("ASCE 7-16 MCER (1.5 x design),\nSDS = 1 g, SD1 = 0.6 g,\nTL = 8 s\n"),
            std::string::npos)
      << legend;
  // The title's width at about 0.62 em a character within the 936 pixels left of the legend.
  const std::size_t at = d.svg.find("class=\"title\"");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of `font-size="`; `stoi` stops at the closing quote.
  const std::size_t size_at = d.svg.find("font-size=\"", at) + 11;
  const int size = std::stoi(d.svg.substr(size_at, 4));
  EXPECT_LT(size, 20);
  EXPECT_LE(0.62 * size * static_cast<double>(f.title.size()), 1200 - 1200 * 0.22);
  // A short label stays on one line, the title at its full size.
  f.title = "suite";
  f.target_label = "ASCE 7-16, site D";
  const drawing short_one = draw(f, {make_curve("a", 0.05, t, {2, 2, 2})});
  EXPECT_NE(short_one.svg.find("font-size=\"20\" font-weight=\"bold\">suite<"), std::string::npos);
  EXPECT_NE(legend_text(parsed_svg(short_one.svg)).find("\nASCE 7-16, site D\n"),
            std::string::npos);
}

TEST(plot_svg, panels_fill_their_rows_and_columns) {
  const std::vector<double> t = {0.1, 1};
  curve c = make_curve("a", 0.05, t, {1, 2});
  // Five spectra, so any panel list below can be drawn.
  for (const char* q : {"sv", "sd", "psa", "psv"}) c.value[q] = {1, 2};
  struct row {
    std::vector<std::string> panels;
    int width, height;
    std::size_t rows, cols;
  };
  // Rows count distinct top edges and columns distinct left edges: five panels at 1200 by 800 make
  // 2 rows of 3, and three at 3000 by 600 make 1 row.
  const std::vector<row> rows = {
      {{"sa"}, 1200, 800, 1, 1},
      {{"sa", "sd"}, 1200, 800, 1, 2},
      {{"sa", "sd"}, 800, 1600, 1, 2},
      {{"sa", "sv", "sd"}, 1200, 800, 3, 1},
      {{"sa", "sv", "sd"}, 3000, 600, 1, 3},
      {{"sa", "sv", "sd", "psa"}, 1200, 800, 2, 2},
      {{"sa", "sv", "sd", "psa", "psv"}, 1200, 800, 2, 3},
  };
  for (const row& r : rows) {
    // A number naming panel count and width, to tell rows apart.
    SCOPED_TRACE(r.panels.size() * 100 + static_cast<std::size_t>(r.width));
    figure f;
    f.panels = r.panels;
    f.width = r.width;
    f.height = r.height;
    const parsed_svg svg(draw(f, {c}).svg);
    ASSERT_TRUE(svg.ok);
    std::vector<double> xs, ys;
    for (const std::string& q : r.panels) {
      const box b = plot_area(svg.panel(q));
      if (std::find(xs.begin(), xs.end(), b.x0) == xs.end()) xs.push_back(b.x0);
      if (std::find(ys.begin(), ys.end(), b.y0) == ys.end()) ys.push_back(b.y0);
      // The plot areas keep the rightmost 180 px free.
      EXPECT_LE(b.x1, r.width - 180);  // left of the legend
      EXPECT_LE(b.y1, r.height);
    }
    EXPECT_EQ(ys.size(), r.rows);
    EXPECT_EQ(xs.size(), r.cols);
  }
}

TEST(plot_svg, labelled_records_get_a_colour_and_a_legend_entry_each) {
  const std::vector<double> t = {0.1, 1};
  std::vector<curve> cs;
  for (const char* name : {"RSN175_E12140.AT2", "RSN175_E12230.AT2",
                           "records/far/away/long/path/name_"
                           "of/a/record/KNG007_EW_Y.txt"}) {
    cs.push_back(make_curve(name, 0.05, t, {1, 2}));
  }
  for (const bool labelled : {false, true}) {
    SCOPED_TRACE(labelled);
    figure f;
    f.label_records = labelled;
    const parsed_svg svg(draw(f, cs).svg);
    ASSERT_TRUE(svg.ok);
    std::vector<std::string> colours;
    for (const auto* p : paths(svg.panel("sa"), "records")) {
      const char* s2 = p->Attribute("stroke");
      if (s2 && std::find(colours.begin(), colours.end(), s2) == colours.end())
        colours.push_back(s2);
    }
    // Labelled records get a stroke colour each; unlabelled, no record path carries one.
    EXPECT_EQ(colours.size(), labelled ? 3u : 0u);
    const std::string legend = legend_text(svg);
    EXPECT_EQ(legend.find("RSN175_E12230.AT2") != std::string::npos, labelled) << legend;
    // A long name keeps its end.
    EXPECT_EQ(legend.find("\u2026") != std::string::npos, labelled) << legend;
    EXPECT_EQ(legend.find("KNG007_EW_Y.txt") != std::string::npos, labelled) << legend;
  }
  // The columns of one table: their labels alone.
  std::vector<curve> table;
  // Two columns of one table, named by path and '#' column.
  for (const char* name :
       {"/data/records/cat_dt02_cms2.csv#CAT090", "/data/records/cat_dt02_cms2.csv#CAT180"}) {
    table.push_back(make_curve(name, 0.05, t, {1, 2}));
  }
  figure f;
  f.label_records = true;
  const parsed_svg svg(draw(f, table).svg);
  // Only the parts after '#' are listed, after the count, mean and band lines.
  EXPECT_EQ(legend_text(svg), "2 records\nmean\n16th to 84th percentile\nCAT090\nCAT180\n");
}

TEST(plot_svg, target_from_zero_period_checked_there_and_left_off_the_axis) {
  // The check runs from 0 s, so the record's value at period 0 is checked as well.
  const std::vector<double> t = {0, 0.05, 0.1, 1};
  // PGA 0.3 against 0.9 x 0.4; at 0.05 s the target is 0.7 (linear in T from 0), the record 0.7.
  const std::vector<curve> cs = {make_curve("a", 0.05, t, {0.3, 0.7, 1.2, 0.6})};
  figure f;
  f.target = make_target("asce.txt", {0, 0.1, 1}, {0.4, 1, 0.5});
  // The target's line of period 0, named in the note.
  f.target->zero_period_line = 3;
  f.check = std::pair{0.0, 1.0};
  const drawing d = draw(f, cs);
  const parsed_svg svg(d.svg);
  ASSERT_TRUE(svg.ok);
  EXPECT_TRUE(d.check_failed);
  std::string notes;
  for (const std::string& n : d.notes) notes += n + "\n";
  EXPECT_NE(notes.find("asce.txt:3: the target at T = 0 is left off the log period axis; the "
                       "check uses it"),
            std::string::npos)
      << notes;
  // Only period 0 fails: 0.3 < 0.36. At 0.05 s, 0.7 is above 0.63; at 0.1 s, 1.2 is above 0.9; at
  // 1 s, 0.6 is above 0.45.
  EXPECT_NE(notes.find("below 0.9 x target at 0 s to 0 s\n"), std::string::npos) << notes;
  const box b = plot_area(svg.panel("sa"));
  const auto target = paths(svg.panel("sa"), "target");
  ASSERT_EQ(target.size(), 1u);
  const std::vector<point> pts = path_points(target[0]->Attribute("d"));
  // The log axis starts at 0.05 s, so the target's drawn line starts there.
  EXPECT_NEAR(pts.front().x, b.x0, 0.01);  // from 0.05 s, the records' first positive period
  EXPECT_NEAR(interpolate(*f.target, 0.05), 0.7, 1e-15);
  // Past 0.1 s the value is linear in log T: sqrt(0.1) is halfway between 0.1 and 1 in log, so (1
  // + 0.5) / 2 = 0.75.
  EXPECT_NEAR(interpolate(*f.target, std::sqrt(0.1)), 0.75, 1e-15);
  // NaN past the target's last period.
  EXPECT_TRUE(std::isnan(interpolate(*f.target, 2)));
}

TEST(plot_svg, check_beyond_the_target_said) {
  const std::vector<curve> cs = {make_curve("a", 0.05, {0.1, 1, 5}, {1, 1, 0.1})};
  for (const double tmax : {1.0, 5.0}) {
    SCOPED_TRACE(tmax);
    figure f;
    f.target = make_target("t", {0.1, 1}, {1, 1});
    // Up to 5 s, beyond the target's 1 s: 0.1 at 5 s is not checked, and a note says so.
    f.check = std::pair{0.1, tmax};
    const drawing d = draw(f, cs);
    EXPECT_FALSE(d.check_failed);
    std::string notes;
    for (const std::string& n : d.notes) notes += n + "\n";
    EXPECT_EQ(notes.find("the target spans 0.1 s to 1 s: no check outside it") != std::string::npos,
              tmax > 1)
        << notes;
  }
}

TEST(plot_svg, only_the_target_damping_is_checked) {
  const std::vector<double> t = {0.1, 1};
  // One record at damping 2 %, at 5 % and without damping: three groups, three statistics.
  const std::vector<curve> cs = {make_curve("a", 0.02, t, {0.5, 0.5}),
                                 make_curve("a", 0.05, t, {1, 1}),
                                 make_curve("a", nan, t, {0.5, 0.5})};
  struct row {
    double target_damping;
    bool failed;
    const char* note;
  };
  // Only the mean at the target's damping is checked: 1 passes against 0.9 at 5 %, 0.5 fails at 2
  // %, and with none at 10 % the check fails with nothing checked.
  const std::vector<row> rows = {
      {0.05, false,
       "damping 2 %, damping not recorded: drawn, not checked: the target is for damping 5 %"},
      {0.02, true, "mean, sa, damping 2 %: below 0.9 x target at 0.1 s to 1 s"},
      {0.1, true, "nothing checked: no mean of sa at the target's damping 10 %"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.target_damping);
    figure f;
    f.target = make_target("t", {0.1, 1}, {1, 1});
    f.target->damping = r.target_damping;
    f.check = std::pair{0.1, 1.0};
    const drawing d = draw(f, cs);
    EXPECT_EQ(d.check_failed, r.failed);
    std::string notes;
    for (const std::string& n : d.notes) notes += n + "\n";
    EXPECT_NE(notes.find(r.note), std::string::npos) << notes;
    EXPECT_EQ(paths(parsed_svg(d.svg).panel("sa"), "stat").size(), 3u);
  }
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

// Exit 2 for wrong usage, 1 for an input that cannot be used, 3 for a picture drawn with a failed
// check.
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
      {"target period negative",
       {"t.csv", "-o", "p.svg", "--target", "bad_target.txt"},
       1,
       "spectra-plot: bad_target.txt:2: period '-1' is below 0 s"},
      {"output folder missing", {"t.csv", "-o", "nowhere/p.svg"}, 1, "nowhere/p.svg"},
      {"good",
       {"t.csv", "-o", "p.svg", "--target", "target.txt", "--check", "0.1:1", "--table-damping",
        "0.05"},
       3,
       ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    scratch s;
    s.put("t.csv", good_table);
    s.put("empty.csv", "");
    s.put("cols.csv", "record,damping,period,pga\nr,0.05,0.1,1\n");
    // 0.9 * 1.5 = 1.35 at 0.1 s is above the record's 1, so the good row exits 3.
    s.put("target.txt", "T Sa\n0.1 1.5\n1 1\n");
    s.put("bad_target.txt", "0.1 1.5\n-1 1\n");
    const outcome o = run_plot(s, c.args);
    EXPECT_EQ(o.status, "exit " + std::to_string(c.status)) << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    bool svg = false;
    for (const std::string& name : s.listing()) {
      // Only the finished file may be left, with no temporary beside it.
      EXPECT_EQ(name.find(".p.svg"), std::string::npos) << name;  // no temporary left
      svg = svg || name == "p.svg";
    }
    // A picture is written only when the exit is 0 or 3.
    EXPECT_EQ(svg, c.status == 0 || c.status == 3);
    if (svg) {
      // Only the good row writes one here, and it fails the check.
      EXPECT_NE(o.err.find("below 0.9 x target"), std::string::npos) << o.err;
      EXPECT_TRUE(parsed_svg(black_box::slurp(s.work() / "p.svg")).ok);
    }
  }
}

TEST(plot_cli, help_and_version) {
  scratch s;
  const outcome help = run_plot(s, {"--help"});
  EXPECT_EQ(help.status, "exit 0");
  for (const char* word : {"--spectra",
                           "--size",
                           "1200x800",
                           "--yscale",
                           "--stat",
                           "mean",
                           "--band",
                           "p16-84",
                           "--title",
                           "--units",
                           "--target",
                           "--check",
                           "pixels",
                           " s",
                           "--version",
                           "rotdNN",
                           "FILE[:UNIT]",
                           "--target-label",
                           "--label-records",
                           "--table-damping",
                           "3 drawn but the check failed"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(help.out.find(word), std::string::npos);
  }
  const outcome version = run_plot(s, {"--version"});
  EXPECT_EQ(version.status, "exit 0");
  EXPECT_NE(version.out.find("spectra-plot"), std::string::npos);
}

TEST(plot_cli, batch_output_of_generated_records_with_target) {
  scratch s;
  // Four generated records.
  ASSERT_EQ(run_program(s, SPECTRA_MAKE_RECORDS, {"rec", "4", "1500"}).status, "exit 0");
  std::vector<std::string> args;
  for (const auto& e : fs::directory_iterator(s.work() / "rec")) {
    if (e.path().extension() == ".AT2") args.push_back(e.path().string());
  }
  ASSERT_EQ(args.size(), 4u);
  // Two dampings make 8 curves of the four records.
  for (const char* a : {"-d", "0.02,0.05", "-p", "log:0.02:5:120", "-o", "long.csv"})
    args.push_back(a);
  const outcome batch = run_program(s, SPECTRA_BATCH_BIN, args);
  ASSERT_EQ(batch.status, "exit 0") << batch.err;
  s.put("target.txt", "0.02 0.2\n0.5 0.6\n5 0.05\n");
  const outcome o = run_plot(s, {"long.csv", "-o", "p.svg", "--target", "target.txt:g", "--check",
                                 "0.1:1", "--spectra", "psa,sd", "--units", "g"});
  // The target is for 5 %: the 5 % mean falls below it and is listed, the 2 % one is not checked.
  ASSERT_EQ(o.status, "exit 3") << o.err;
  EXPECT_NE(o.err.find("psa, damping 5 %: below 0.9 x target at"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("damping 2 %: drawn, not checked"), std::string::npos) << o.err;
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  ASSERT_TRUE(svg.ok);
  // One statistic for each damping.
  EXPECT_EQ(paths(svg.panel("psa"), "stat").size(), 2u);  // one per damping
  EXPECT_EQ(paths(svg.panel("psa"), "records").size(), 8u);
  EXPECT_EQ(paths(svg.panel("psa"), "target").size(), 1u);
  // The target is an acceleration, so it shows on psa only.
  EXPECT_EQ(paths(svg.panel("sd"), "target").size(), 0u);
  // With --units g, displacement is in m.
  EXPECT_NE(black_box::slurp(s.work() / "p.svg").find("[m]"), std::string::npos);
}

TEST(plot_cli, rotd_of_pairs_from_spectra_batch) {
  scratch s;
  ASSERT_EQ(run_program(s, SPECTRA_MAKE_RECORDS, {"rec", "4", "1500"}).status, "exit 0");
  const std::vector<std::string> batch_args = {"rec/rec00000.AT2",
                                               "rec/rec00001.AT2",
                                               "rec/rec00002.AT2",
                                               "rec/rec00003.AT2",
                                               "--rotd",
                                               "50,100,5.5",
                                               "--pair",
                                               "rec/rec00000.AT2,rec/rec00001.AT2",
                                               "--pair",
                                               "rec/rec00002.AT2,rec/rec00003.AT2",
                                               "-p",
                                               "log:0.05:5:60",
                                               "-d",
                                               "0.05",
                                               "-o",
                                               "rotd.csv"};
  const outcome batch = run_program(s, SPECTRA_BATCH_BIN, batch_args);
  ASSERT_EQ(batch.status, "exit 0") << batch.err;
  // Two pairs on the RotD panels and four records on psa.
  const outcome o = run_plot(s, {"rotd.csv", "-o", "p.svg", "-s", "rotd50,rotd100,rotd5.5,psa"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  EXPECT_EQ(o.err, "");
  const std::string text = black_box::slurp(s.work() / "p.svg");
  const parsed_svg svg(text);
  ASSERT_TRUE(svg.ok);
  // Each pair is one motion: two lines and a statistic of two on the RotD panels.
  for (const char* q : {"rotd50", "rotd100", "rotd5.5"}) {
    SCOPED_TRACE(q);
    ASSERT_NE(svg.panel(q), nullptr);
    EXPECT_EQ(paths(svg.panel(q), "records").size(), 2u);
    EXPECT_EQ(paths(svg.panel(q), "stat").size(), 1u);
  }
  EXPECT_EQ(paths(svg.panel("psa"), "records").size(), 4u);
  const std::vector<std::string> title = texts_of(svg.panel("rotd50"), "axis-title-y");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0].rfind("RotD50", 0), 0u) << title[0];
  EXPECT_NE(title[0].find("(PSA of the pair)"), std::string::npos) << title[0];
  EXPECT_NE(legend_text(svg).find("4 records, 2 pairs"), std::string::npos) << legend_text(svg);
  const outcome none = run_plot(s, {"rotd.csv", "-o", "q.svg", "-s", "rotd84"});
  EXPECT_EQ(none.status, "exit 1");
  EXPECT_NE(none.err.find("rotd.csv:1: no rotd84 column"), std::string::npos) << none.err;
}

// The y position of a statistic's first point against the tick at `v` of panel sa.
double stat_offset(const std::string& svg_text, double v) {
  // Pixel distance from the statistic's first point to the tick at `v` on panel sa; 0 means it
  // sits on the tick, NaN unless there is exactly one statistic.
  const parsed_svg svg(svg_text);
  const auto* panel = svg.panel("sa");
  const auto stat = paths(panel, "stat");
  if (stat.size() != 1) return nan;
  return path_points(stat[0]->Attribute("d")).front().y - tick_at(panel, "tick-y", v);
}

TEST(plot_cli, inputs_in_several_units_drawn_in_the_first) {
  scratch s;
  s.put("g.csv", "record,damping,period_s,sa_g,sd_m\na,0.05,0.1,1,0.01\na,0.05,1,1,0.02\n");
  s.put("cm.csv",
        "record,damping,period_s,sa_cm_s2,sd_cm\nb,0.05,0.1,980.665,1\nb,0.05,1,980.665,2\n");
  s.put("bare.csv", "record,damping,period_s,sa,sd\nc,0.05,0.1,1,0.01\nc,0.05,1,1,0.02\n");
  s.put("t.csv", table_text({"  0.1000,    1.00,    0.10,    0.01"}, 1));
  struct row {
    std::vector<std::string> args;
    const char* status;
    const char* err;
    const char* title;  // of the acceleration axis
  };
  // An empty `err` is found in any text, so those rows check nothing of stderr. The first input's
  // unit is drawn, and others convert into it; a missing unit among known ones fails.
  const std::vector<row> rows = {
      {{"g.csv", "cm.csv"}, "exit 0", "cm.csv: converted from cm/s2, cm to g, m\n", "[g]"},
      {{"cm.csv", "g.csv"}, "exit 0", "", "[cm/s\u00b2]"},
      {{"g.csv", "bare.csv"},
       "exit 1",
       "bare.csv: its unit is unknown, and other inputs are in g: give it with -u",
       ""},
      {{"t.csv", "cm.csv"}, "exit 1", "t.csv: its unit is unknown", ""},
      {{"t.csv", "cm.csv", "-u", "m/s2"}, "exit 0", "", "[cm/s\u00b2]"},
      {{"bare.csv", "-u", "gal"}, "exit 0", "", "[cm/s\u00b2]"},
      {{"cm.csv", "-u", "g"},
       "exit 0",
       "cm.csv states its unit (cm/s2); -u g applies to inputs that state none",
       "[cm/s\u00b2]"},
      {{"bare.csv", "t.csv"}, "exit 0", "", "Sa</text>"},
      {{"t.csv", "cm.csv", "-u", "in/s2:in/s:in"},
       "exit 1",
       "values in in/s2 cannot be converted to cm/s2",
       ""},
  };
  for (const row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = r.args;
    for (const char* a : {"-o", "p.svg", "-s", "sa"}) args.push_back(a);
    std::filesystem::remove(s.work() / "p.svg");
    const outcome o = run_plot(s, args);
    EXPECT_EQ(o.status, r.status) << o.err;
    EXPECT_NE(o.err.find(r.err), std::string::npos) << o.err;
    // Only a drawn picture has an axis title to check.
    if (o.status != "exit 0") continue;
    const std::string text = black_box::slurp(s.work() / "p.svg");
    EXPECT_NE(text.find(r.title), std::string::npos);
  }
  // Converted values: 1 g and 980.665 cm/s2 give a mean of exactly 1 g.
  ASSERT_EQ(run_plot(s, {"g.csv", "cm.csv", "-o", "p.svg", "-s", "sa"}).status, "exit 0");
  // 1 g and 980.665 cm/s2 average to exactly 1 g, on the tick at 1.
  EXPECT_NEAR(stat_offset(black_box::slurp(s.work() / "p.svg"), 1), 0, 0.01);
}

TEST(plot_cli, target_units_converted_or_refused) {
  scratch s;
  s.put("g.csv", "record,damping,period_s,sa_g\na,0.05,0.1,1\na,0.05,1,1\n");
  s.put("bare.csv", "record,damping,period_s,sa\na,0.05,0.1,1\na,0.05,1,1\n");
  s.put("plain.txt", "0.1 1000\n1 1000\n");
  s.put("cms2.txt", "T  Sa [cm/s2]\n0.1 1000\n1 1000\n");
  s.put("g.txt", "# design spectrum in g, 2 % damping\n0.1 1.2\n1 1.2\n");
  struct row {
    std::vector<std::string> args;
    const char* status;
    const char* err;
  };
  // Records of 1 g against 1000 in the target's unit: 1000 cm/s2 is about 1.02 g, and 0.9 of that
  // is below 1; 1000 m/s2 is about 102 g, far above the records.
  const std::vector<row> rows = {
      // 1000 cm/s2 is 1.02 g: at or above 0.9 x target.
      {{"g.csv", "--target", "plain.txt:cm/s2"}, "exit 0", "at or above 0.9 x target"},
      {{"g.csv", "--target", "plain.txt:gal"}, "exit 0", "at or above 0.9 x target"},
      {{"g.csv", "--target", "cms2.txt"}, "exit 0", "at or above 0.9 x target"},
      {{"g.csv", "--target", "plain.txt:m/s2"}, "exit 3", "below 0.9 x target at 0.1 s to 1 s"},
      {{"g.csv", "--target", "plain.txt"},
       "exit 1",
       "plain.txt: the target's unit is unknown and the spectra are in g: give it as --target "
       "plain.txt:UNIT"},
      {{"bare.csv", "--target", "cms2.txt"},
       "exit 1",
       "cms2.txt: the target is in cm/s2 and the spectra's unit is unknown: give it with -u"},
      {{"bare.csv", "--target", "cms2.txt", "-u", "g"}, "exit 0", "at or above"},
      // Both in a unit nothing states: drawn and checked as they are.
      {{"bare.csv", "--target", "plain.txt"}, "exit 3", "below 0.9 x target"},
      {{"g.csv", "--target", "cms2.txt:g"},
       "exit 1",
       "cms2.txt:1: names cm/s2 where --target says g"},
      {{"g.csv", "--target", "plain.txt:furlong/s2"},
       "exit 2",
       "'furlong/s2' is none of the units"},
      // The target is for 2 %: the records at 5 % are drawn, not checked.
      {{"g.csv", "--target", "g.txt"},
       "exit 3",
       "nothing checked: no mean of sa at the target's damping 2 %"},
  };
  for (const row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = r.args;
    // Each row is checked from 0.1 to 1 s.
    for (const char* a : {"-o", "p.svg", "--check", "0.1:1"}) args.push_back(a);
    std::filesystem::remove(s.work() / "p.svg");
    const outcome o = run_plot(s, args);
    EXPECT_EQ(o.status, r.status) << o.err;
    EXPECT_NE(o.err.find(r.err), std::string::npos) << o.err;
    // A picture exists exactly when the exit is 0 or 3.
    EXPECT_EQ(fs::exists(s.work() / "p.svg"), o.status == "exit 0" || o.status == "exit 3");
  }
}

TEST(plot_cli, options_of_targets_labels_and_layout) {
  scratch s;
  std::string csv = "record,damping,period_s,sa_g\n";
  for (int r = 0; r < 13; ++r) {
    // 13 records, one more than labels allow.
    for (const char* t : {"0.1", "1"}) csv += "r" + std::to_string(r) + ",0.05," + t + ",1\n";
  }
  s.put("13.csv", csv);
  s.put("t.txt", "0 0.4\n0.1 1\n1 1\n");
  struct row {
    std::vector<std::string> args;
    const char* status;
    const char* err;
  };
  // The damping must be a ratio: 0.05 is taken elsewhere, 5 is refused.
  const std::vector<row> rows = {
      {{"13.csv", "--label-records"},
       "exit 2",
       "--label-records: 13 records; labels are for up to 12"},
      {{"13.csv", "--target", "t.txt:g", "-s", "sd"},
       "exit 2",
       "--target: needs an acceleration panel"},
      {{"13.csv", "--target", "t.txt:g", "--check", "0:1", "--target-label", "EC8 type 1"},
       "exit 0",
       "t.txt:1: the target at T = 0 is left off the log period axis; the check uses it"},
      {{"13.csv", "--table-damping", "5"}, "exit 2", "--table-damping"},
      {{"13.csv", "-s", "rotd50,sa,rotd"}, "exit 2", "'rotd' is none of"},
  };
  for (const row& r : rows) {
    std::string trace;
    for (const std::string& a : r.args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = r.args;
    for (const char* a : {"-o", "p.svg"}) args.push_back(a);
    const outcome o = run_plot(s, args);
    EXPECT_EQ(o.status, r.status) << o.err;
    EXPECT_NE(o.err.find(r.err), std::string::npos) << o.err;
  }
  // The third row is the only one that draws, so this file is its picture with its label.
  EXPECT_NE(black_box::slurp(s.work() / "p.svg").find(">EC8 type 1<"), std::string::npos);
}

TEST(plot_cli, legacy_grid_200_records_stay_under_5_mb) {
  scratch s;
  // 200 records are as many as still get lines, so the file is as large as it gets.
  s.put("suite.csv", long_csv(200, legacy_grid(), 3));
  const outcome o = run_plot(s, {"suite.csv", "-o", "p.svg", "--spectra", "sa,psa"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  const auto size = fs::file_size(s.work() / "p.svg");
  std::printf("200 records on the legacy grid, two panels: %ju bytes\n",
              static_cast<std::uintmax_t>(size));
  // Under 5 MB with 200 lines of 2991 points in two panels.
  EXPECT_LT(size, 5u * 1000 * 1000);
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  ASSERT_TRUE(svg.ok);
  EXPECT_EQ(paths(svg.panel("sa"), "records").size(), 200u);
}

TEST(plot_cli, table_with_stars_and_nan_counts_left_out_points) {
  scratch s;
  // Stars for Sa, nan for Sv, and an Sa of 0 on a log axis: 3 points left out.
  s.put("t.csv",
        table_text({"  0.1000,********,    0.10,    0.01", "  0.2000,    2.00,     nan,    0.02",
                    "  1.0000,    0.00,    0.20,    0.02"},
                   1));
  const outcome o = run_plot(s, {"t.csv", "-o", "p.svg", "--spectra", "sa,sv", "--yscale", "log"});
  ASSERT_EQ(o.status, "exit 0") << o.err;
  EXPECT_NE(o.err.find("3 points left out"), std::string::npos) << o.err;
  // A table records no damping, which the picture says.
  EXPECT_NE(black_box::slurp(s.work() / "p.svg").find("damping not recorded"), std::string::npos);
}

// ---------------------------------------------------------------- rendering

struct image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Pixels are stored row after row, 4 bytes each, so (x, y) is at (y * width + x) * 4; callers
  // keep x and y inside the image.
  const unsigned char* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)) *
                 4];
  }
};

bool read_png(const fs::path& path, image& img) {
  png_image p{};
  // The simplified libpng read: begin reads the header, the format asks for RGBA, and finish fills
  // the buffer at a stride of 0, which libpng takes as the natural row size.
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGBA;
  img.width = static_cast<int>(p.width);
  img.height = static_cast<int>(p.height);
  img.rgba.resize(PNG_IMAGE_SIZE(p));
  return png_image_finish_read(&p, nullptr, img.rgba.data(), 0, nullptr) != 0;
}

TEST(plot_render, mean_line_pixels_where_they_belong) {
  // The test needs the SVG converter and is skipped without it.
  if (!fs::exists(SPECTRA_RSVG_CONVERT))
    GTEST_SKIP() << "rsvg-convert is gone: " SPECTRA_RSVG_CONVERT;
  scratch s;
  // Records at 1 and 3 everywhere: the mean is the line at 2.
  std::string csv = "record,damping,period,sa\n";
  // Records of 1 and 3 at each period, so the mean is a flat line at 2.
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
  // The converter must take the SVG without complaint.
  EXPECT_EQ(r.err, "");  // no warnings
  image img;
  ASSERT_TRUE(read_png(s.work() / "p.png", img));
  ASSERT_EQ(img.width, 1200);
  ASSERT_EQ(img.height, 800);
  const parsed_svg svg(black_box::slurp(s.work() / "p.svg"));
  const auto* panel = svg.panel("sa");
  const box b = plot_area(panel);
  // The mean must be drawn in the pixel row of the tick at 2.
  const double y2 = tick_at(panel, "tick-y", 2);
  ASSERT_FALSE(std::isnan(y2));
  // The test relies on the mean being drawn in a colour this test accepts and the other elements
  // near it not.
  const auto dark_blue = [](const unsigned char* px) {
    return px[0] < 110 && px[1] < 140 && px[2] > 120 && px[2] - px[0] > 60;
  };
  for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    SCOPED_TRACE(f);
    const int x = static_cast<int>(b.x0 + f * (b.x1 - b.x0));
    const int y = static_cast<int>(std::lround(y2));
    // A line on a pixel boundary can land in either row, so the row above counts too.
    EXPECT_TRUE(dark_blue(img.at(x, y)) || dark_blue(img.at(x, y - 1)));
    for (const int off : {-12, 12, -40, 40}) {
      SCOPED_TRACE(off);
      // 12 and 40 px away, above and below, the line must not show.
      EXPECT_FALSE(dark_blue(img.at(x, y + off)));
    }
  }
}

}  // namespace
}  // namespace spectra::plot
