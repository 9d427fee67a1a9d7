// The command line of spectra-select.
#include "select/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/cli.h"
#include "plot/units.h"
#include "select/target.h"

namespace spectra::select {

namespace {

constexpr const char* version = "spectra-select 0.1";

// Unlike the number of meta.cpp, this takes no leading '+': '+4' fails, as do 'inf', 'nan' and
// '4s'.
bool number(std::string_view text, double& v) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

// std::to_chars without a precision writes the shortest text that reads back as v, as 6 for 6.0;
// 32 chars hold any such double.
std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The option texts as given, before they are checked.
struct texts {
  std::vector<std::string> spectra;
  std::string output, target, print_target, units, component, range, t1;
  std::string limits = "0.25:4", criterion, meta, where, plot, title;
  std::size_t count = 11, max_per_event = 0;
  bool suite_factor = false;
};

// Binds every option to a field of t, filled when parse_command_line runs; --target is required,
// so even --print-target needs it.
void declare(CLI::App& app, texts& t) {
  base::set_up_app(app, version);
  app.footer(
      "Exit status: 0 selected (and the criterion met), 1 an input or an output failed, 2 bad "
      "usage, 3 selected but the scaled suite fails its criterion.");
  app.add_option("SPECTRA", t.spectra,
                 "long CSVs of spectra-batch (record,damping,period_s,psa_g,...,rotd100_g), read "
                 "in the order given: every record (or pair) at the target's damping is a "
                 "candidate; the files share one unit and one set of periods, and a record may "
                 "be in one file only");
  app.add_option("-o,--output", t.output,
                 "result CSV, one line per selected record (record,scale,misfit_ln,event,...), "
                 "written whole or not at all; - for standard output");
  app.add_option("--target", t.target,
                 "asce7:SDS=1.0,SD1=0.6,TL=8[,mcer] (ASCE 7-16 \u00a711.4.6 design spectrum, SDS "
                 "and SD1 in g, TL in s; mcer: 1.5 x design), ec8:TYPE=1|2,GROUND=A..E,AG=0.25g"
                 "[,XI=5] (EN 1998-1 \u00a73.2.2.2 elastic spectrum, AG with its unit, XI in %), "
                 "or FILE[:UNIT] (two columns, period in s from 0 and value, unit as :UNIT or "
                 "named in its header, damping from a line such as '# 5 % damping')")
      ->required();
  app.add_option("--print-target", t.print_target,
                 "PERIODS: write the target at these periods in s (comma list) as "
                 "period_s,sa_UNIT and stop");
  app.add_option("-u,--units", t.units,
                 "acceleration unit of spectra whose columns state none (g, m/s2, cm/s2, gal, "
                 "mm/s2)");
  app.add_option("--component", t.component,
                 "spectrum scaled and checked: psa (each record), rotd50 or rotd100 (each pair; "
                 "spectra-batch --rotd 50,100 --pairs auto); default rotd100 for ASCE 7 (its "
                 "maximum direction), else rotd50 where the input has pairs, else psa")
      ->check(CLI::IsMember({"psa", "rotd50", "rotd100"}));
  app.add_option("--range", t.range, "TMIN:TMAX in s: periods of scaling and of the criterion");
  app.add_option("--t1", t.t1,
                 "T or TX,TY in s: the structure's first-mode period(s); the range is 0.2 x the "
                 "least to 2 x the largest");
  app.add_option("--scale-limits", t.limits, "LOW:HIGH: the factors allowed")
      ->capture_default_str();
  app.add_option("--count", t.count, "records (or pairs) in the suite")->capture_default_str();
  app.add_option("--max-per-event", t.max_per_event,
                 "at most K records of one event (events from RSNnnn_EVENT_ file names or "
                 "--meta); 0: no limit")
      ->capture_default_str();
  app.add_option("--meta", t.meta,
                 "CSV of record (or rsn), event, magnitude, distance_km, vs30_m_s columns");
  app.add_option("--where", t.where,
                 "conditions on --meta, e.g. \"magnitude>=6.5,distance<=50,vs30>=180\" "
                 "(distance in km, vs30 in m/s; >=, <=, >, <, =)");
  app.add_option("--criterion", t.criterion,
                 "asce7 (ASCE/SEI 7-16 \u00a716.2.3.2), ec8 (EN 1998-1:2004 \u00a73.2.3.1.2), "
                 "none; default the built-in target's code, none for a file")
      ->check(CLI::IsMember({"asce7", "ec8", "none"}));
  app.add_flag("--suite-factor", t.suite_factor,
               "one common factor on every record, the least that brings the suite's mean to the "
               "criterion (never below 1)");
  app.add_option("--plot", t.plot,
                 "SVG of the scaled suite, its mean, the target and 0.9 x target, written whole "
                 "or not at all");
  app.add_option("--title", t.title, "title of the plot");
}

// Returns no options, with the status base::usage_error gives.
parsed usage(const std::string& what) {
  return {std::nullopt, base::usage_error("spectra-select", what)};
}

// Reads A:B with 0 <= A < B finite into `a`, `b`.
bool pair_of(const std::string& text, double& a, double& b) {
  // Splits at the first colon: 0.25:4 gives 0.25 and 4; 1:1 fails since b must exceed a, and 1:2:3
  // fails because 2:3 is no number.
  const auto colon = text.find(':');
  return colon != std::string::npos && number(std::string_view(text).substr(0, colon), a) &&
         number(std::string_view(text).substr(colon + 1), b) && a >= 0 && b > a;
}

// Each function below checks one option's text into `o`; it returns the usage error's words,
// empty when the text is good.

std::string take_target(const std::string& text, options& o) {
  // The whole text is kept unless a unit after the last colon is split off below.
  o.target = text;
  // A built-in spectrum is built here only to check its text; its error is prefixed with --target.
  if (is_builtin(text)) {
    const target_result t = builtin_target(text);
    return t.t ? std::string() : "--target " + t.error;
  }
  // FILE:UNIT: the unit after the last colon when it names one.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string unit = plot::acceleration_unit(std::string_view(text).substr(colon + 1));
  std::error_code ec;
  // sa.csv:gal names a unit, so the target becomes sa.csv with that unit.
  if (!unit.empty()) {
    o.target = text.substr(0, colon);
    o.target_unit = unit;
  } else if (!std::filesystem::exists(text, ec) &&
             std::filesystem::exists(text.substr(0, colon), ec)) {
    return "--target: '" + text.substr(colon + 1) +
           "' is none of the units g, m/s2, cm/s2, gal, mm/s2";
  }
  return {};
}

std::string take_print(const std::string& text, options& o) {
  // Empty means no --print-target; each listed period must be a finite number of seconds, at least
  // 0.
  if (text.empty()) return {};
  o.print_target = true;
  for (const std::string& item : base::split_list(text, ',')) {
    double t = 0;
    if (!number(item, t) || t < 0) return "--print-target: '" + item + "' is no period in s >= 0";
    o.print_periods.push_back(t);
  }
  return {};
}

std::string take_range(const texts& t, options& o) {
  // --range and --t1 exclude each other; with neither, o.range stays empty and parse_options
  // refuses the run later unless it only prints the target.
  if (!t.range.empty() && !t.t1.empty()) return "--range and --t1: give one";
  if (!t.range.empty()) {
    period_range r;
    if (!pair_of(t.range, r.tmin, r.tmax)) {
      return "--range: '" + t.range + "' is no TMIN:TMAX with 0 <= TMIN < TMAX seconds";
    }
    o.range = r;
  }
  if (!t.t1.empty()) {
    const auto comma = t.t1.find(',');
    double a = 0, b = 0;
    // A single T stands for both: --t1 1.2 gives 0.24 to 2.4 s, and --t1 0.8,1.5 gives 0.16 to 3
    // s.
    const bool ok = comma == std::string::npos
                        ? number(t.t1, a) && (b = a, true)
                        : number(std::string_view(t.t1).substr(0, comma), a) &&
                              number(std::string_view(t.t1).substr(comma + 1), b);
    if (!ok || !(a > 0) || !(b > 0))
      return "--t1: '" + t.t1 + "' is no period T or TX,TY above 0 s";
    o.range = period_range{0.2 * std::min(a, b), 2 * std::max(a, b)};
  }
  if (o.range) o.req.range = *o.range;
  return {};
}

std::string take_limits(const std::string& text, options& o) {
  double a = 0, b = 0;
  // pair_of already needs 0 <= LOW < HIGH; LOW must also be above 0, so 0:4 fails.
  if (!pair_of(text, a, b) || !(a > 0)) {
    return "--scale-limits: '" + text + "' is no LOW:HIGH with 0 < LOW < HIGH";
  }
  o.req.limits = {a, b};
  return {};
}

std::string take_units(const std::string& text, options& o) {
  // No --units leaves o.units empty; an unknown unit is a usage error.
  if (text.empty()) return {};
  o.units = plot::acceleration_unit(text);
  if (o.units.empty()) return base::unknown_unit("--units", text);
  return {};
}

}  // namespace

parsed parse_options(int argc, char** argv) {
  CLI::App app{
      "Selects and scales a suite of records to a target spectrum from the spectra that\n"
      "spectra-batch computed: each record (or pair) scaled by the factor that fits the\n"
      "logarithms of its spectrum to the target's over a period range, the best fits chosen,\n"
      "and the mean of the scaled suite checked against ASCE 7-16 or EN 1998-1.",
      "spectra-select"};
  texts t;
  declare(app, t);
  // A status here means help, version or a parse error ended the command line, so there is no run.
  if (const std::optional<int> status = base::parse_command_line(app, argc, argv)) {
    return {std::nullopt, *status};
  }
  options o;
  o.spectra = t.spectra;
  o.output = t.output;
  o.component = t.component;
  o.meta = t.meta;
  o.plot = t.plot;
  o.title = t.title;
  o.req.count = t.count;
  o.req.max_per_event = t.max_per_event;
  o.req.suite_factor = t.suite_factor;
  // The five checks all run in this order before any result is looked at, and the first non-empty
  // message is the one reported.
  for (const std::string& what :
       {take_target(t.target, o), take_print(t.print_target, o), take_units(t.units, o),
        take_range(t, o), take_limits(t.limits, o)}) {
    if (!what.empty()) return usage(what);
  }
  // Without --criterion the code follows the target's prefix: asce7:SDS=1.0,... gives asce7,
  // ec8:... gives ec8, and a file gives none.
  const std::string code = !t.criterion.empty()                ? t.criterion
                           : o.target.substr(0, 6) == "asce7:" ? "asce7"
                           : o.target.substr(0, 4) == "ec8:"   ? "ec8"
                                                               : "none";
  o.req.code = code == "asce7" ? criterion::asce7_16
               : code == "ec8" ? criterion::en1998_1
                               : criterion::none;
  // Printing the target stops the checks here, so SPECTRA, --output, --range and --count are not
  // needed for it.
  if (o.print_target) return {o, 0};
  if (o.spectra.empty()) return usage("SPECTRA: the spectra-batch CSV to select from is needed");
  // Names are compared as text, so the same file under two spellings, as a.csv and ./a.csv,
  // passes.
  for (std::size_t i = 1; i < o.spectra.size(); ++i) {
    if (std::find(o.spectra.begin(), o.spectra.begin() + static_cast<std::ptrdiff_t>(i),
                  o.spectra[i]) != o.spectra.begin() + static_cast<std::ptrdiff_t>(i)) {
      return usage("SPECTRA: '" + o.spectra[i] + "' given twice");
    }
  }
  if (o.output.empty()) return usage("--output: the result CSV is needed (- for standard output)");
  if (!o.range) return usage("--range TMIN:TMAX or --t1 T: the periods of scaling are needed");
  if (o.req.count == 0) return usage("--count: at least 1");
  // --meta may come alone; --where needs it.
  if (!t.where.empty()) {
    if (o.meta.empty()) return usage("--where: needs --meta");
    filters_result f = parse_where(t.where);
    if (!f.error.empty()) return usage("--where: " + f.error);
    o.filters = std::move(f.filters);
  }
  // --suite-factor is refused when the criterion is none, whether given or defaulted from a file
  // target.
  if (o.req.suite_factor && o.req.code == criterion::none) {
    return usage("--suite-factor: needs a criterion (--criterion asce7 or ec8)");
  }
  // Only for ec8 targets: a range ending beyond ec8_longest_period is refused, its end printed by
  // shortest.
  if (o.target.substr(0, 4) == "ec8:" && o.range->tmax > ec8_longest_period) {
    return usage(
        "--range: the EN 1998-1 elastic spectrum ends at 4 s (\u00a73.2.2.2); the range "
        "reaches " +
        shortest(o.range->tmax) + " s");
  }
  // The paths are compared as text only.
  if (!o.plot.empty() && o.plot == o.output) return usage("--plot: the same file as --output");
  return {o, 0};
}

}  // namespace spectra::select
