// The command line of spectra-plot.
#include "plot/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/cli.h"
#include "engine/kinds.h"

namespace spectra::plot {

namespace {

constexpr const char* version = "spectra-plot 0.1";

// Reads the whole of `text` as a number.
bool read_number(const std::string& text, double& v) {
  // from_chars takes no leading blank or plus sign but does take an exponent, inf and nan; the
  // whole text must be used, so 12px fails, and callers reject NaN through negated range tests
  // such as !(w >= 400).
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The option texts as given, before they are checked.
struct texts {
  // The initial strings are the defaults that capture_default_str shows in the help; an empty
  // string stands for an option not given.
  std::vector<std::string> files;
  std::string output, spectra = "auto", size = "1200x800", yscale = "lin", stat = "mean";
  std::string band = "p16-84", title, units, target, target_label, check;
  std::optional<double> table_damping;
  bool label_records = false;
};

// Declares every option of `app`, to be read into `t`.
void declare(CLI::App& app, texts& t) {
  base::set_up_app(app, version);
  app.footer(
      "Exit status: 0 drawn (and the check passed), 1 an input or the output failed, 2 bad "
      "usage, 3 drawn but the check failed: the statistic falls below 0.9 x target, or there "
      "is none at the target's damping to check.");
  app.add_option("CSV", t.files,
                 "spectrum tables of the interactive program (period(s),Acc...,Vel...,Dis...) or "
                 "long CSVs of spectra-batch (record,damping,period_s,sa_g,...); their records "
                 "are drawn together")
      ->required();
  app.add_option("-o,--output", t.output, "SVG file, written whole or not at all")->required();
  app.add_option("-s,--spectra", t.spectra,
                 "panels: auto (psa where every input has it, else sa) or any of " +
                     engine::spectrum_names(", ") +
                     ", rotdNN (RotD of pairs, e.g. rotd50, rotd100), e.g. sa,sd or rotd50,rotd100")
      ->capture_default_str();
  app.add_option("--size", t.size, "picture size WxH in pixels (400x300 to 10000x10000)")
      ->capture_default_str();
  // IsMember lets only the listed words through the parse, so parse_options can map every word but
  // log to a linear axis.
  app.add_option("--yscale", t.yscale, "value axis: lin | log")
      ->check(CLI::IsMember({"lin", "log"}))
      ->capture_default_str();
  app.add_option("--stat", t.stat,
                 "statistic per period and damping: mean (arithmetic) | geomean (of the values "
                 "above 0) | median")
      ->check(CLI::IsMember({"mean", "geomean", "median"}))
      ->capture_default_str();
  app.add_option("--band", t.band,
                 "shaded band: p16-84 (16th to 84th percentile) | sd (statistic +- one standard "
                 "deviation; of the logarithms for geomean); none for one record")
      ->check(CLI::IsMember({"p16-84", "sd"}))
      ->capture_default_str();
  app.add_option("--title", t.title, "title above the panels (default: Response spectra)");
  app.add_option("-u,--units", t.units,
                 "unit of inputs that state none (spectrum tables, bare columns): g | m/s2 | "
                 "cm/s2 | gal | mm/s2 (Sv, PSV and Sd then in m/s and m, cm/s and cm, or mm/s and "
                 "mm, as spectra-batch writes them), or ACC:VEL:DIS, e.g. in/s2:in/s:in. Columns "
                 "such as sa_g state their unit; inputs in other units are converted to the "
                 "first's");
  app.add_option("--table-damping", t.table_damping,
                 "damping ratio of spectrum tables, which do not record it (e.g. 0.05); needed "
                 "to check them against a target");
  app.add_option("--target", t.target,
                 "FILE[:UNIT]: design or target spectrum, text of two columns, period in s (from "
                 "0) and value in UNIT (g, m/s2, cm/s2, gal, mm/s2) or in the unit its header "
                 "names (Sa [g]); its damping from a line such as '# 5 % damping' (default 5 %); "
                 "drawn dashed, with 0.9 x target dotted, on the first acceleration panel");
  app.add_option("--target-label", t.target_label,
                 "the target's legend entry (default: target: FILE)");
  app.add_option("--check", t.check,
                 "TMIN:TMAX in s: shade and list on standard error where the statistic at the "
                 "target's damping falls below 0.9 x target in that range (needs --target); "
                 "other dampings are drawn, not checked");
  app.add_flag("--label-records", t.label_records,
               "a colour and a legend entry for each record (up to 12)");
}

// Returns a usage error with status 2.
parsed usage(const std::string& what) {
  return {std::nullopt, base::usage_error("spectra-plot", what)};
}

// Each function below checks one option's text into `o`; it returns the usage error's words,
// empty when the text is good.

std::string take_spectra(const std::string& text, options& o) {
  // auto leaves the panels and automatic_spectra as options starts them; other text clears the
  // panels and adds one per comma-separated item, in order and with duplicates kept: sa,rotd050
  // gives sa and rotd50. An empty item, as after a trailing comma, names nothing and is an error.
  if (text == "auto") return {};
  o.automatic_spectra = false;
  o.fig.panels.clear();
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(',', start);
    // With no comma left, end is npos and substr takes the rest of the text.
    const std::string item = text.substr(start, end == std::string::npos ? end : end - start);
    const std::optional<std::string> name = spectrum_name(item);
    if (!name) {
      return "--spectra: '" + item + "' is none of " + engine::spectrum_names(", ") + ", rotdNN";
    }
    o.fig.panels.push_back(*name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

std::string take_size(const std::string& text, options& o) {
  // Splits at the first x; both sides must be whole numbers in range, so 1200x800 passes, 1e3x800
  // passes as 1000 by 800, and 1200.5x800 or 300x300 fail.
  const auto xpos = text.find('x');
  double w = 0, h = 0;
  if (xpos == std::string::npos || !read_number(text.substr(0, xpos), w) ||
      !read_number(text.substr(xpos + 1), h) || !(w >= 400 && w <= 10000) ||
      !(h >= 300 && h <= 10000) || w != std::floor(w) || h != std::floor(h)) {
    return "--size: '" + text + "' is no WxH from 400x300 to 10000x10000";
  }
  o.fig.width = static_cast<int>(w);
  o.fig.height = static_cast<int>(h);
  return {};
}

// An empty text leaves the units that options starts with; text without a colon must be one
// acceleration word, which units_of_acceleration turns into all three units.
std::string take_units(const std::string& text, options& o) {
  if (text.empty()) return {};
  const auto c1 = text.find(':');
  if (c1 == std::string::npos) {
    const std::optional<unit_set> u = units_of_acceleration(text);
    if (!u)
      return "--units: '" + text +
             "' is none of g, m/s2, cm/s2, gal, mm/s2; give ACC:VEL:DIS for others";
    o.units = *u;
    return {};
  }
  const auto c2 = text.find(':', c1 + 1);
  if (c2 == std::string::npos) return "--units: needs ACC:VEL:DIS, e.g. g:m/s:m";
  // Splits at the first two colons, any further colon staying in the third part: in/s2:in/s:in
  // gives in/s2, in/s and in.
  o.units = {text.substr(0, c1), text.substr(c1 + 1, c2 - c1 - 1), text.substr(c2 + 1)};
  // A known acceleration unit keeps one spelling, so that it converts.
  const std::string acc = acceleration_unit(o.units[0]);
  // An empty result means an acceleration unit it does not know, which is kept as written.
  if (!acc.empty()) o.units[0] = acc;
  return {};
}

// FILE[:UNIT]: the unit after the last colon when it names one; a path with a colon of its own
// stays whole.
std::string take_target(const std::string& text, options& o) {
  // The whole text is the path unless what follows the last colon is a known acceleration unit:
  // design.txt:g gives the path design.txt and that unit.
  o.target = text;
  const auto colon = text.rfind(':');
  if (text.empty() || colon == std::string::npos) return {};
  const std::string unit = acceleration_unit(text.substr(colon + 1));
  const std::string path = text.substr(0, colon);
  std::error_code ec;
  if (!unit.empty()) {
    o.target = path;
    o.target_unit = unit;
  } else if (!std::filesystem::exists(text, ec) && std::filesystem::exists(path, ec)) {
    return "--target: '" + text.substr(colon + 1) +
           "' is none of the units g, m/s2, cm/s2, gal, mm/s2";
  }
  return {};
}

// Tests t.target as given. The split is at the first colon; !(a >= 0) rejects NaN and negative
// starts, b > a a NaN end, isfinite an infinite one: 0.1:2 gives 0.1 to 2 s, -1:2 fails.
std::string take_check(const texts& t, options& o) {
  if (t.check.empty()) return {};
  if (t.target.empty()) return "--check: needs --target";
  const auto colon = t.check.find(':');
  double a = 0, b = 0;
  if (colon == std::string::npos || !read_number(t.check.substr(0, colon), a) ||
      !read_number(t.check.substr(colon + 1), b) || !(a >= 0) || !(b > a) || !std::isfinite(b)) {
    return "--check: '" + t.check + "' is no TMIN:TMAX with 0 <= TMIN < TMAX seconds";
  }
  o.fig.check = std::pair{a, b};
  return {};
}

}  // namespace

parsed parse_options(int argc, char** argv) {
  CLI::App app{
      "Draws response spectra from spectrum tables of the interactive program or long CSVs of\n"
      "spectra-batch (told apart by their header) as one self-contained SVG: records as thin\n"
      "lines, a statistic as a bold line over a shaded band, on a logarithmic period axis.",
      "spectra-plot"};
  texts t;
  declare(app, t);
  // A set status ends parse_options with no run, and main returns that status.
  if (const std::optional<int> status = base::parse_command_line(app, argc, argv))
    return {std::nullopt, *status};

  options o;
  o.files = t.files;
  o.output = t.output;
  o.table_damping = t.table_damping;
  figure& f = o.fig;
  f.title = t.title.empty() ? "Response spectra" : t.title;
  f.target_label = t.target_label;
  f.label_records = t.label_records;
  f.log_y = t.yscale == "log";
  // After the IsMember checks only listed words reach here, so the last branch of each mapping
  // stands for mean and p16_84.
  f.stat = t.stat == "geomean"  ? statistic::geomean
           : t.stat == "median" ? statistic::median
                                : statistic::mean;
  f.band = t.band == "sd" ? band_kind::sd : band_kind::p16_84;
  // The initializer list runs all five checks before the loop looks at any result, so o may be
  // partly filled when the first message in this order, spectra through check, is returned.
  for (const std::string& what :
       {take_spectra(t.spectra, o), take_size(t.size, o), take_units(t.units, o),
        take_target(t.target, o), take_check(t, o)}) {
    if (!what.empty()) return usage(what);
  }
  // The damping must lie from 0 up to but not including 1, and NaN fails; std::to_string writes
  // six decimals, so 1.5 shows as 1.500000.
  if (t.table_damping && !(*t.table_damping >= 0 && *t.table_damping < 1)) {
    return usage("--table-damping: " + std::to_string(*t.table_damping) +
                 " is no damping ratio from 0 to below 1");
  }
  // Tested only for panels listed explicitly; o.target is the path once a unit suffix is split
  // off, and dimension_of counts every rotdNN as an acceleration.
  if (!o.target.empty() && !o.automatic_spectra &&
      std::none_of(f.panels.begin(), f.panels.end(), [](const std::string& s) {
        return dimension_of(s) == dimension::acceleration;
      })) {
    return usage("--target: needs an acceleration panel (sa, psa or rotdNN)");
  }
  return {o, 0};
}

}  // namespace spectra::plot
