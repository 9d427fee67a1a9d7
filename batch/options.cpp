// The command line of spectra-batch.
#include "batch/options.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cli.h"
#include "base/parallel.h"
#include "batch/output.h"
#include "batch/periods.h"
#include "records/file.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

constexpr const char* version = "spectra-batch 0.1";

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

bool number(const std::string& text, double& v) {
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && first != end;
}

std::string file_text(const std::string& path, std::string& error) {
  const records::file_bytes f = records::read_bytes(path);
  if (f.error) error = f.error->what;
  return f.bytes;
}

std::string shortest(double v) {
  std::string text;
  append_number(text, v, false);
  return text;
}

// Returns a usage error with status 2.
parsed usage(const std::string& what) {
  return {std::nullopt, base::usage_error("spectra-batch", what)};
}

std::string unknown_unit(const std::string& text) {
  return "--units: '" + text + "' is none of " + std::string(base::unit_names);
}

// Returns the help of --spectra: each kind's name and meaning.
std::string spectra_help() {
  std::string text = "any of ";
  for (const engine::spectrum_kind& k : engine::spectrum_kinds) {
    if (k.id != engine::spectrum_kinds[0].id) text += ", ";
    text += std::string(k.name) + " (" + std::string(k.meaning) + ")";
  }
  return text;
}

}  // namespace

parsed parse_options(int argc, char** argv) {
  CLI::App app{
      "Response spectra of ground-motion records: peak responses of damped linear oscillators\n"
      "(Nigam-Jennings exact recurrence) for every record, damping and period, as CSV.",
      "spectra-batch"};
  base::set_up_app(app, version);

  std::vector<std::string> files;
  std::string damping = "0.05", periods = "nga", spectra = "sa,sv,sd,psa,psv";
  std::string precision = "double", start = "legacy", format = "auto", units, layout = "long";
  std::string output;
  double tail = 0.0;
  std::optional<double> dt;
  int jobs = 0;
  int oversample = 1;
  bool progress = ::isatty(2) != 0;
  bool strict = false;
  std::string rotd, pairs_mode, shard, output_dir, files_from;
  std::vector<std::string> pair_texts;
  bool merge = false;

  app.add_option(
         "FILE", files,
         "records: PEER NGA .AT2 files, accelerogram tables (a time column and 21 records), "
         "or one- or two-column text")
      ->required(false);
  app.add_option("-d,--damping", damping, "damping ratios, e.g. 0.05 or 0.02,0.05,0.1")
      ->capture_default_str();
  app.add_option("-p,--periods", periods,
                 "periods in seconds, a comma list of: numbers (0: the peak ground acceleration, "
                 "else 0.0001 to 10000 s; to 20 s in single precision) | nga (the 111 periods of "
                 "NGA-West2, 0.01 to 20 s) | legacy (0.05 to 15 s by 0.005 s) | log:MIN:MAX:N "
                 "(N whole) | @FILE (one period a line, or the first column of two; blank lines, "
                 "# comments and a header line skipped); at most 10000 periods")
      ->capture_default_str();
  app.add_option("-s,--spectra", spectra, spectra_help())->capture_default_str();
  app.add_option("--precision", precision,
                 "double | single (single: the interactive program's arithmetic, bit for bit)")
      ->check(CLI::IsMember({"double", "single"}))
      ->capture_default_str();
  app.add_option("--start", start,
                 "legacy (relative velocity -a(1)*dt, as the interactive program) | rest")
      ->check(CLI::IsMember({"legacy", "rest"}))
      ->capture_default_str();
  app.add_option("--tail", tail,
                 "seconds of free vibration (zero ground acceleration) after each record")
      ->capture_default_str();
  app.add_option("-f,--format", format, "auto | at2 | table | columns")
      ->check(CLI::IsMember({"auto", "at2", "table", "columns"}))
      ->capture_default_str();
  app.add_option("--dt", dt,
                 "sampling interval in seconds of one-column files; it replaces the time column "
                 "of two-column files (with a note where they differ); AT2 files and tables keep "
                 "their own (with a note where it differs)");
  app.add_option("-u,--units", units,
                 "IN[:OUT] or :OUT, each g | m/s2 | cm/s2 | gal | mm/s2. IN: the unit of records "
                 "whose file states none (tables, columns; an AT2 header states its own). OUT: the "
                 "unit every record is converted to (default: the records' unit; records in "
                 "different units need it). Sa, PSA in OUT, Sv, PSV in its length unit per second, "
                 "Sd in its length unit (m for g and m/s2, cm for cm/s2 and gal, mm for mm/s2); "
                 "each column names its unit (period_s, sa_g, sv_m_s, sd_m)");
  app.add_option("--layout", layout,
                 "long (record,damping,period_s,spectra...: one line per period) | wide (one line "
                 "per record and damping, a column per spectrum and period)")
      ->check(CLI::IsMember({"long", "wide"}))
      ->capture_default_str();
  app.add_option("-o,--output", output,
                 "CSV file, written whole or not at all, replacing what is there (a symbolic "
                 "link's target, in its own folder); a character device or FIFO is written "
                 "straight; a folder is refused (default and -: standard output)");
  app.add_option("-j,--jobs", jobs,
                 "threads (default: every processor the process may use; more than that is "
                 "taken as that)");
  app.add_option(
      "--rotd", rotd,
      "percentiles of the orientation-independent spectra of horizontal pairs, e.g. "
      "50,100 or 0,50,84,100: RotDnn (as PSA) and the angles of RotD00 and RotD100 in "
      "degrees. The nn-th percentile of the 180 peaks (0 to 179 degrees) interpolates "
      "linearly between the sorted peaks at rank nn/100*179 (from 0): RotD50 is the mean "
      "of the 90th and 91st smallest, RotD00 the smallest, RotD100 the largest");
  app.add_option("--pair", pair_texts,
                 "FILE1,FILE2: two horizontal components of one motion, same dt (repeatable; the "
                 "files are computed too)")
      ->allow_extra_args(false);  // one pair an occurrence: the files after it are inputs
  app.add_option("--pairs", pairs_mode,
                 "auto: pair the files of one folder whose names differ in one place only, "
                 "each holding a horizontal component code: azimuths 90 degrees apart "
                 "(090/360, 13849090/13849360), N/E, NS/EW, HNN/HNE, HN1/HN2, H1/H2, X/Y, L/T, "
                 ".NS/.EW; vertical components (UP, V, Z, HNZ, UD, DWN) are left out of the pairs")
      ->check(CLI::IsMember({"auto"}));
  app.add_option("--files-from", files_from,
                 "LIST: input files, one path a line (- for standard input), after those given; "
                 "blank lines and lines starting with # skipped");
  app.add_option("--shard", shard,
                 "K/N: compute only the K-th (from 0) of N contiguous blocks of the input list, "
                 "never splitting a pair; every task computes the same split");
  app.add_option("--output-dir", output_dir,
                 "DIR: with --shard, write DIR/part-K-of-N.csv and its side file "
                 "DIR/part-K-of-N.json (the options, the number of inputs and their checksum)");
  app.add_flag("--merge", merge,
               "join the parts given as FILE... (part-K-of-N.csv, each with its side file) into "
               "--output: one header, the parts in shard order; parts of different runs and "
               "missing parts are named, with exit status 1");
  app.add_option("--oversample", oversample,
                 "N: 2, 4, 8 or 16: each record interpolated N times as finely before its spectra "
                 "(band-limited: zeros added to its Fourier transform above the Nyquist "
                 "frequency), so that periods below 10 dt see the peaks between samples");
  app.add_flag("--strict", strict,
               "an input (or pair) that cannot be read or computed ends the run with status 1 and "
               "writes nothing: an old output stays as it was (on standard output, the lines "
               "before it are out). Without it, such inputs are named, the rest are written "
               "(replacing an old output) and the status is 1");
  app.add_flag("--progress,!--no-progress", progress,
               "a progress bar with rate and time left on standard error (default: when it is a "
               "terminal)");

  if (const std::optional<int> status = base::parse_command_line(app, argc, argv))
    return {std::nullopt, *status};

  options o;
  o.files = files;
  o.merge = merge;
  if (merge) {
    if (o.files.empty()) return usage("--merge: no parts given");
    o.output = output == "-" ? "" : output;
    return {o, 0};
  }
  if (!files_from.empty()) {
    std::string list;
    if (files_from == "-") {
      char buf[65536];
      for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
        list.append(buf, got);
    } else {
      const records::file_bytes f = records::read_bytes(files_from);
      if (f.error) return usage("--files-from: " + files_from + ": " + f.error->what);
      list = f.bytes;
    }
    for (std::string line : split(list, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines and comments, indented or not, name no file.
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] != '#') o.files.push_back(line);
    }
  }
  if (!rotd.empty()) {
    for (const std::string& item : split(rotd, ',')) {
      double p = 0;
      if (!number(item, p) || !(p >= 0 && p <= 100)) {
        return usage("--rotd: '" + item + "' is no percentile from 0 to 100");
      }
      o.rotd.push_back(p);
    }
  }
  for (const std::string& text : pair_texts) {
    const auto comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) {
      return usage("--pair: expected FILE1,FILE2, got '" + text + "'");
    }
    o.pairs.push_back({text.substr(0, comma), text.substr(comma + 1)});
    // The components are inputs too, in the order given, once each.
    for (const std::string& f : {o.pairs.back().first, o.pairs.back().second}) {
      if (std::find(o.files.begin(), o.files.end(), f) == o.files.end()) o.files.push_back(f);
    }
  }
  o.pairs_auto = pairs_mode == "auto";
  if ((!o.pairs.empty() || o.pairs_auto) && o.rotd.empty()) {
    return usage("--pair and --pairs need --rotd, the percentiles to compute");
  }
  if (!o.rotd.empty() && o.pairs.empty() && !o.pairs_auto) {
    return usage("--rotd needs pairs: --pair FILE1,FILE2 or --pairs auto");
  }
  if (o.files.empty()) return usage("no input files");
  if (!shard.empty()) {
    const auto slash = shard.find('/');
    double k = -1, n = 0;
    if (slash == std::string::npos || !number(shard.substr(0, slash), k) ||
        !number(shard.substr(slash + 1), n) || k != std::floor(k) || n != std::floor(n) || n < 1 ||
        k < 0 || k >= n || n > 1e6) {
      return usage("--shard: expected K/N with 0 <= K < N, e.g. 3/8; got '" + shard + "'");
    }
    o.shard = static_cast<int>(k);
    o.shards = static_cast<int>(n);
  }
  if (!output_dir.empty() && o.shard < 0) return usage("--output-dir needs --shard K/N");
  if (!output_dir.empty() && !output.empty())
    return usage("give --output-dir or --output, not both");
  o.output_dir = output_dir;
  // What shapes the output, so that the merge can tell parts of one run from another's.
  o.canonical = "damping=" + damping + " periods=" + periods + " spectra=" + spectra +
                " precision=" + precision + " start=" + start + " tail=" + shortest(tail) +
                " format=" + format + " dt=" + (dt ? shortest(*dt) : "") + " units=" + units +
                " layout=" + layout + " rotd=" + rotd + " pairs=" + pairs_mode +
                (oversample != 1 ? " oversample=" + std::to_string(oversample) : "");
  for (const auto& [a, b] : o.pairs) o.canonical += " pair=" + a + "," + b;
  o.mode = precision == "single" ? engine::precision::single : engine::precision::double_precision;
  o.initial = start == "rest" ? engine::start::rest : engine::start::legacy;
  const bool single = o.mode == engine::precision::single;

  for (const std::string& item : split(damping, ',')) {
    double h = 0;
    if (!number(item, h) || !std::isfinite(h) || h < 0 || h >= 1) {
      return usage("--damping: '" + item + "' is no damping ratio from 0 to below 1");
    }
    o.dampings.push_back(h);
  }
  o.periods_text = periods;
  const period_grid grid = parse_periods(periods, single, file_text);
  if (!grid.error.empty()) return usage(grid.in_file ? grid.error : "--periods: " + grid.error);
  if (!grid.note.empty()) std::fprintf(stderr, "spectra-batch: %s\n", grid.note.c_str());
  o.periods = grid.periods;
  for (const std::string& item : split(spectra, ',')) {
    const std::optional<spectrum> s = engine::find_spectrum(item);
    if (!s) return usage("--spectra: '" + item + "' is none of " + engine::spectrum_names(", "));
    o.spectra.push_back(*s);
  }
  if (!std::isfinite(tail) || tail < 0) return usage("--tail: needs 0 s or more");
  o.tail = tail;
  o.format = format == "at2"       ? records::format::at2
             : format == "table"   ? records::format::table
             : format == "columns" ? records::format::columns
                                   : records::format::automatic;
  if (dt && (!std::isfinite(*dt) || *dt <= 0))
    return usage("--dt: needs a sampling interval above 0 s");
  o.dt = dt;
  if (!units.empty()) {
    const auto colon = units.find(':');
    const std::string in = units.substr(0, colon);
    if (!in.empty()) {
      o.in_unit = base::parse_unit(in);
      if (!o.in_unit) return usage(unknown_unit(in));
    }
    if (colon != std::string::npos) {
      const std::string out = units.substr(colon + 1);
      o.out_unit = base::parse_unit(out);
      if (!o.out_unit) return usage(unknown_unit(out));
    }
  }
  o.rows = layout == "wide" ? layout::wide_rows : layout::long_rows;
  o.output = output == "-" ? "" : output;
  if (jobs < 0) return usage("--jobs: needs 1 or more (0: every processor)");
  // More threads than processors gain nothing, and each costs a stack.
  o.jobs = std::min(jobs, base::processors_available());
  o.progress = progress;
  if (oversample != 1 && oversample != 2 && oversample != 4 && oversample != 8 &&
      oversample != 16) {
    return usage("--oversample: needs 2, 4, 8 or 16");
  }
  o.oversample = oversample;
  o.strict = strict;
  return {o, 0};
}

}  // namespace spectra::batch
