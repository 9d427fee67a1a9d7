// The command line of spectra-plot.
#include "plot/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace spectra::plot {

namespace {

constexpr const char* version = "spectra-plot 0.1";

bool number(const std::string& text, double& v) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Returns a usage error with status 2.
parsed usage(const std::string& what) {
  std::fprintf(stderr, "spectra-plot: %s\nRun 'spectra-plot --help' for the options.\n",
               what.c_str());
  return {std::nullopt, 2};
}

// The derived units of an acceleration unit, as spectra-batch writes them.
bool known_units(const std::string& acc, std::string& vel, std::string& dis) {
  const char* length = acc == "g" || acc == "m/s2"      ? "m"
                       : acc == "cm/s2" || acc == "gal" ? "cm"
                       : acc == "mm/s2"                 ? "mm"
                                                        : nullptr;
  if (!length) return false;
  vel = std::string(length) + "/s";
  dis = length;
  return true;
}

}  // namespace

parsed parse_options(int argc, char** argv) {
  CLI::App app{
      "Draws response spectra from spectrum tables of the interactive program or long CSVs of\n"
      "spectra-batch (told apart by their header) as one self-contained SVG: records as thin\n"
      "lines, a statistic as a bold line over a shaded band, on a logarithmic period axis.",
      "spectra-plot"};
  app.set_version_flag("--version", version);
  app.get_formatter()->column_width(34);

  std::vector<std::string> files;
  std::string output, spectra = "auto", size = "1200x800", yscale = "lin", stat = "mean";
  std::string band = "p16-84", title, units, target, check;

  app.add_option("CSV", files,
                 "spectrum tables (period(s),Acc...,Vel...,Dis...) or long CSVs of spectra-batch "
                 "(record,damping,period,...); their records are drawn together")
      ->required();
  app.add_option("-o,--output", output, "SVG file, written whole or not at all")->required();
  app.add_option("-s,--spectra", spectra,
                 "panels: auto (psa where every input has it, else sa) or any of sa, sv, sd, psa, "
                 "psv, e.g. sa,sd")
      ->capture_default_str();
  app.add_option("--size", size, "picture size WxH in pixels (400x300 to 10000x10000)")
      ->capture_default_str();
  app.add_option("--yscale", yscale, "value axis: lin | log")
      ->check(CLI::IsMember({"lin", "log"}))
      ->capture_default_str();
  app.add_option("--stat", stat,
                 "statistic per period and damping: mean (arithmetic) | geomean | median")
      ->check(CLI::IsMember({"mean", "geomean", "median"}))
      ->capture_default_str();
  app.add_option("--band", band,
                 "shaded band: p16-84 (16th to 84th percentile) | sd (statistic +- one standard "
                 "deviation; of the logarithms for geomean)")
      ->check(CLI::IsMember({"p16-84", "sd"}))
      ->capture_default_str();
  app.add_option("--title", title, "title above the panels (default: Response spectra)");
  app.add_option("-u,--units", units,
                 "units of the values for the axis titles: g | m/s2 | cm/s2 | gal | mm/s2 (Sv, "
                 "PSV and Sd then in m/s and m, cm/s and cm, or mm/s and mm, as spectra-batch "
                 "writes them), or ACC:VEL:DIS, e.g. in/s2:in/s:in (default: none shown)");
  app.add_option("--target", target,
                 "design or target spectrum: text of two columns, period in s and value in the "
                 "acceleration unit; drawn dashed, with 0.9 x target dotted, on the first "
                 "acceleration panel");
  app.add_option("--check", check,
                 "TMIN:TMAX in s: shade and list on standard error where the statistic falls "
                 "below 0.9 x target in that range (needs --target)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return {std::nullopt, app.exit(e)};
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return {std::nullopt, 2};
  }

  options o;
  o.files = files;
  o.output = output;
  o.target = target;
  figure& f = o.fig;
  f.title = title.empty() ? "Response spectra" : title;
  if (spectra != "auto") {
    o.automatic_spectra = false;
    f.panels.clear();
    std::size_t start = 0;
    for (;;) {
      const auto end = spectra.find(',', start);
      const std::string item = spectra.substr(start, end == std::string::npos ? end : end - start);
      int k = 0;
      while (k < quantities && item != quantity_names[static_cast<std::size_t>(k)]) ++k;
      if (k == quantities)
        return usage("--spectra: '" + item + "' is none of sa, sv, sd, psa, psv");
      f.panels.push_back(static_cast<quantity>(k));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  {
    const auto xpos = size.find('x');
    double w = 0, h = 0;
    if (xpos == std::string::npos || !number(size.substr(0, xpos), w) ||
        !number(size.substr(xpos + 1), h) || !(w >= 400 && w <= 10000) ||
        !(h >= 300 && h <= 10000) || w != std::floor(w) || h != std::floor(h)) {
      return usage("--size: '" + size + "' is no WxH from 400x300 to 10000x10000");
    }
    f.width = static_cast<int>(w);
    f.height = static_cast<int>(h);
  }
  f.log_y = yscale == "log";
  f.stat = stat == "geomean"  ? statistic::geomean
           : stat == "median" ? statistic::median
                              : statistic::mean;
  f.band = band == "sd" ? band_kind::sd : band_kind::p16_84;
  if (!units.empty()) {
    std::string acc = units, vel, dis;
    const auto c1 = units.find(':');
    if (c1 == std::string::npos) {
      if (!known_units(units, vel, dis)) {
        return usage("--units: '" + units +
                     "' is none of g, m/s2, cm/s2, gal, mm/s2; give ACC:VEL:DIS for others");
      }
    } else {
      const auto c2 = units.find(':', c1 + 1);
      if (c2 == std::string::npos) return usage("--units: needs ACC:VEL:DIS, e.g. g:m/s:m");
      acc = units.substr(0, c1);
      vel = units.substr(c1 + 1, c2 - c1 - 1);
      dis = units.substr(c2 + 1);
    }
    f.unit = {acc, vel, dis, acc, vel};
  }
  if (!check.empty()) {
    if (target.empty()) return usage("--check: needs --target");
    const auto colon = check.find(':');
    double a = 0, b = 0;
    if (colon == std::string::npos || !number(check.substr(0, colon), a) ||
        !number(check.substr(colon + 1), b) || !(a > 0) || !(b > a) || !std::isfinite(b)) {
      return usage("--check: '" + check + "' is no TMIN:TMAX with 0 < TMIN < TMAX seconds");
    }
    f.check = std::pair{a, b};
  }
  return {o, 0};
}

}  // namespace spectra::plot
