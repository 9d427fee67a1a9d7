// The command line of spectra-batch.
#include "batch/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cli.h"
#include "base/parallel.h"
#include "base/sys.h"
#include "batch/measures.h"
#include "batch/output.h"
#include "batch/periods.h"
#include "records/file.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

constexpr const char* version = "spectra-batch 0.1";

// Reads the whole of `text`, a plus sign allowed, as a number.
bool read_number(const std::string& text, double& v) {
  // std::from_chars takes no leading plus, so it is stepped over. The whole text must be read, and
  // first != end refuses an empty text or a lone plus. from_chars also reads inf and nan, so
  // callers check the range. For example, "+0.5" gives 0.5, while "5x" fails because the read
  // stops at x.
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && first != end;
}

std::string file_text(const std::string& path, std::string& error) {
  // Hands back whatever bytes were read and sets `error` on failure. parse_periods and
  // measure_options call it to read @FILE lists.
  const records::file_bytes f = records::read_bytes(path);
  if (f.error) error = f.error->what;
  return f.bytes;
}

std::string shortest_text(double v) {
  // Written in double form, so a value gets one spelling in the canonical text: --tail 0.50 and
  // --tail 0.5 both give 0.5.
  std::string text;
  append_number(text, v, false);
  return text;
}

// Returns a usage error with status 2.
parsed usage(const std::string& what) {
  // run is left empty, so the caller takes the status instead of settings.
  return {std::nullopt, base::usage_error("spectra-batch", what)};
}

std::string unknown_unit(const std::string& text) { return base::unknown_unit("--units", text); }

// Returns the help of --spectra: each kind's name and meaning.
std::string spectra_help() {
  std::string text = "any of ";
  for (const engine::spectrum_kind& k : engine::spectrum_kinds) {
    // A comma goes before every kind but the first, which is told apart by the first kind's id.
    if (k.id != engine::spectrum_kinds[0].id) text += ", ";
    text += std::string(k.name) + " (" + std::string(k.meaning) + ")";
  }
  return text;
}

// The option texts as given, before they are checked.
struct texts {
  std::vector<std::string> files;
  // The default spectra are every kind's name joined by commas.
  std::string damping = "0.05", periods = "nga", spectra = engine::spectrum_names(",");
  std::string precision = "double", start = "legacy", format = "auto", units, layout = "long";
  std::string output;
  double tail = 0.0;
  std::optional<double> dt;
  int jobs = 0;
  int oversample = 1;
  // The progress bar is on by default only when standard error is a terminal.
  bool progress = ::isatty(2) != 0;
  bool strict = false;
  std::string rotd, pairs_mode, shard, output_dir, files_from;
  std::vector<std::string> pair_texts;
  bool merge = false;
  std::string measures, measures_output, fas_frequencies, fas_output, histories;
  std::optional<double> ko_bandwidth;
};

// Declares every option of `app`, to be read into `t`.
void declare(CLI::App& app, texts& t) {
  // Not required, since --files-from and --pair also give inputs. take_pairs refuses a run that is
  // left with none.
  app.add_option(
         "FILE", t.files,
         "records: " + records::format_list(&records::format_entry::description, ", ", ", or "))
      ->required(false);
  // capture_default_str shows each default in the help, taken from the initialisers of texts.
  app.add_option("-d,--damping", t.damping, "damping ratios, e.g. 0.05 or 0.02,0.05,0.1")
      ->capture_default_str();
  app.add_option("-p,--periods", t.periods,
                 "periods in seconds, a comma list of: numbers (0: the peak ground acceleration, "
                 "else 0.0001 to 10000 s; to 20 s in single precision) | nga (the 111 periods of "
                 "NGA-West2, 0.01 to 20 s) | legacy (0.05 to 15 s by 0.005 s) | log:MIN:MAX:N "
                 "(N whole) | @FILE (one period a line, or the first column of two; blank lines, "
                 "# comments and a header line skipped); at most 10000 periods")
      ->capture_default_str();
  app.add_option("-s,--spectra", t.spectra, spectra_help())->capture_default_str();
  app.add_option("--precision", t.precision,
                 "double | single (single: the interactive program's arithmetic, bit for bit)")
      ->check(CLI::IsMember({"double", "single"}))
      ->capture_default_str();
  app.add_option("--start", t.start,
                 "legacy (relative velocity -a(1)*dt, as the interactive program) | rest")
      ->check(CLI::IsMember({"legacy", "rest"}))
      ->capture_default_str();
  app.add_option("--tail", t.tail,
                 "seconds of free vibration (zero ground acceleration) after each record")
      ->capture_default_str();
  std::vector<std::string> format_choices = {"auto"};
  // IsMember then accepts auto or any known format's name.
  for (const records::format_entry& f : records::formats()) format_choices.emplace_back(f.name);
  app.add_option("-f,--format", t.format, "auto | " + records::format_names(" | ", " | "))
      ->check(CLI::IsMember(format_choices))
      ->capture_default_str();
  app.add_option("--dt", t.dt,
                 "sampling interval in seconds of one-column files; it replaces the time column "
                 "of two-column files (with a note where they differ); AT2 files and tables keep "
                 "their own (with a note where it differs)");
  app.add_option("-u,--units", t.units,
                 "IN[:OUT] or :OUT, each g | m/s2 | cm/s2 | gal | mm/s2. IN: the unit of records "
                 "whose file states none (tables, columns; an AT2 header states its own). OUT: the "
                 "unit every record is converted to (default: the records' unit; records in "
                 "different units need it). Sa, PSA in OUT, Sv, PSV in its length unit per second, "
                 "Sd in its length unit (m for g and m/s2, cm for cm/s2 and gal, mm for mm/s2); "
                 "each column names its unit (period_s, sa_g, sv_m_s, sd_m)");
  app.add_option("--layout", t.layout,
                 "long (record,damping,period_s,spectra...: one line per period) | wide (one line "
                 "per record and damping, a column per spectrum and period)")
      ->check(CLI::IsMember({"long", "wide"}))
      ->capture_default_str();
  app.add_option("-o,--output", t.output,
                 "CSV file, written whole or not at all, replacing what is there (a symbolic "
                 "link's target, in its own folder); a character device or FIFO is written "
                 "straight; a folder is refused (default and -: standard output)");
  app.add_option("-j,--jobs", t.jobs,
                 "threads (default: every processor the process may use; more than that is "
                 "taken as that)");
  app.add_option(
      "--rotd", t.rotd,
      "percentiles of the orientation-independent spectra of horizontal pairs, e.g. "
      "50,100 or 0,50,84,100: RotDnn (as PSA) and the angles of RotD00 and RotD100 in "
      "degrees. The nn-th percentile of the 180 peaks (0 to 179 degrees) interpolates "
      "linearly between the sorted peaks at rank nn/100*179 (from 0): RotD50 is the mean "
      "of the 90th and 91st smallest, RotD00 the smallest, RotD100 the largest");
  app.add_option("--pair", t.pair_texts,
                 "A,B: two horizontal components of one motion, same dt, each a file of one "
                 "record or one record of a file of several, named as in the output: FILE#LABEL "
                 "(a column of a table, a channel of a file of components; a name that is an "
                 "existing file stays that file). Repeatable; the files are computed too")
      ->allow_extra_args(false);  // one pair an occurrence: the files after it are inputs
  app.add_option("--pairs", t.pairs_mode,
                 "auto: pair the files of one folder whose names differ in one place only, "
                 "each holding a horizontal component code: azimuths 90 degrees apart "
                 "(090/360, 13849090/13849360), N/E, NS/EW, HNN/HNE, HN1/HN2, H1/H2, X/Y, L/T, "
                 ".NS/.EW; vertical components (UP, V, Z, HNZ, UD, DWN) are left out of the "
                 "pairs. A file of several components (BBP, GeoNet, CSMIP, COSMOS) pairs its own "
                 "two horizontal ones")
      ->check(CLI::IsMember({"auto"}));
  app.add_option("--files-from", t.files_from,
                 "LIST: input files, one path a line (- for standard input), after those given; "
                 "blank lines and lines starting with # skipped");
  app.add_option("--shard", t.shard,
                 "K/N: compute only the K-th (from 0) of N contiguous blocks of the input list, "
                 "never splitting a pair; every task computes the same split");
  app.add_option("--output-dir", t.output_dir,
                 "DIR: with --shard, write DIR/part-K-of-N.csv and its side file "
                 "DIR/part-K-of-N.json (the options, the number of inputs and their checksum)");
  app.add_flag("--merge", t.merge,
               "join the parts given as FILE... (part-K-of-N.csv, each with its side file) into "
               "--output: one header, the parts in shard order; parts of different runs and "
               "missing parts are named, with exit status 1");
  app.add_option("--oversample", t.oversample,
                 "N: 2, 4, 8 or 16: each record interpolated N times as finely before its spectra "
                 "(band-limited: zeros added to its Fourier transform above the Nyquist "
                 "frequency), so that periods below 10 dt see the peaks between samples");
  app.add_flag("--strict", t.strict,
               "an input (or pair) that cannot be read or computed ends the run with status 1 and "
               "writes nothing: an old output stays as it was (on standard output, the lines "
               "before it are out). Without it, such inputs are named, the rest are written "
               "(replacing an old output) and the status is 1");
  // The ! form sets the same flag to false, overriding the terminal default.
  app.add_flag("--progress,!--no-progress", t.progress,
               "a progress bar with rate and time left on standard error (default: when it is a "
               "terminal)");
  app.add_option("--measures", t.measures, measures_help());
  app.add_option(
      "--measures-output", t.measures_output,
      "FILE: the --measures lines, one per record and per pair: record, then a column "
      "per measure named with its unit (pga_g, pgv_m_s, pgd_m, ia_m_s, d5_95_s, cav_m_s, "
      "rotd50_pga_g; gmrotd50_g@T per period, of one damping). Without it, --layout "
      "wide puts the columns after the spectra of each line");
  app.add_option("--fas-frequencies", t.fas_frequencies,
                 "frequencies in Hz of the Fourier amplitude spectra, as --periods takes periods "
                 "(numbers, log:MIN:MAX:N, @FILE), each at most the Nyquist frequency 1/(2 dt): "
                 "|dt DFT(a)| of each record padded with zeros to the next power of two, N "
                 "samples, interpolated linearly between the frequencies k/(N dt); for pairs the "
                 "effective amplitude spectrum sqrt((FAS_x^2 + FAS_y^2)/2) (NGA-West2, Goulet et "
                 "al. 2018), both padded to the longer one's N. Written to --fas-output in the "
                 "long layout record,frequency_hz,fas_UNIT,eas_UNIT (unit of acceleration times "
                 "s: m_s for g). FFTW computes the transforms without its vector code, so the "
                 "values are the same on every machine");
  app.add_option("--ko-bandwidth", t.ko_bandwidth,
                 "B: smooth the FAS and EAS with the Konno-Ohmachi window [sin(B log10(f/fc)) / "
                 "(B log10(f/fc))]^4 over every frequency of the transform but 0, weights "
                 "normalised to a sum of 1 (Konno and Ohmachi 1998); 40 is usual");
  app.add_option("--fas-output", t.fas_output, "FILE: the lines of --fas-frequencies");
  app.add_option("--histories", t.histories,
                 "PERIODS (as --periods): instead of spectra, the response histories of the "
                 "oscillators at those periods and the one damping under the one record given, "
                 "as CSV: time_s, then acc (absolute acceleration), vel (relative velocity) and "
                 "dis (relative displacement) at each period, named with units (acc_g@1); row 0 "
                 "is the starting state (--start), period 0 gives the ground acceleration");
}

// Each function below checks some options' texts into `o`, in the order their errors are said; it
// returns the usage error's words, empty when the texts are good.

// The files of --files-from, after those given.
std::string take_file_list(const texts& t, options& o) {
  // Listed files are appended after those from the command line, which parse_options put in
  // o.files before this runs.
  if (t.files_from.empty()) return {};
  std::string list;
  if (t.files_from == "-") {
    char buf[65536];
    // Standard input is read in 64 KiB blocks until fread returns 0, at its end or on an error.
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;) list.append(buf, got);
  } else {
    const records::file_bytes f = records::read_bytes(t.files_from);
    if (f.error) return "--files-from: " + t.files_from + ": " + f.error->what;
    list = f.bytes;
  }
  for (std::string line : base::split_list(list, '\n')) {
    // A carriage return is dropped, so lists with CRLF line ends give the same paths.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and comments, indented or not, name no file.
    const std::size_t first = line.find_first_not_of(" \t");
    // A kept line is pushed whole, leading blanks included, so "  a.csv" names a file whose name
    // starts with two spaces.
    if (first != std::string::npos && line[first] != '#') o.files.push_back(line);
  }
  return {};
}

// Returns the component a --pair names by `text`: the file of that name where there is one, as
// '#' may be part of a file's name; else the record FILE#LABEL of the longest such FILE that is
// there; else the file `text`, whose read then says it is missing.
pair_member member_of(const std::string& text) {
  struct stat st {};
  const auto there = [&](const std::string& path) {
    return base::sys::stat(path.c_str(), st) == 0 && !S_ISDIR(st.st_mode);
  };
  // With no '#', or when the whole text is a file that is not a folder, the text is that file.
  if (text.find('#') == std::string::npos || there(text)) return {text, {}};
  // Tries each '#' from the right, so the longest FILE comes first: for a#b#c it tries a#b with
  // label c, then a with label b#c. at > 0 keeps FILE non-empty, and at + 1 < size keeps LABEL
  // non-empty.
  for (std::size_t at = text.rfind('#'); at != std::string::npos && at > 0;
       at = text.rfind('#', at - 1)) {
    if (at + 1 < text.size() && there(text.substr(0, at))) {
      return {text.substr(0, at), text.substr(at + 1)};
    }
  }
  return {text, {}};
}

// --rotd, --pair and --pairs, which need each other; then whether any file is left.
std::string take_pairs(const texts& t, options& o) {
  if (!t.rotd.empty()) {
    for (const std::string& item : base::split_list(t.rotd, ',')) {
      double p = 0;
      // Written negated so that nan, for which both comparisons are false, is refused too.
      if (!read_number(item, p) || !(p >= 0 && p <= 100)) {
        return "--rotd: '" + item + "' is no percentile from 0 to 100";
      }
      o.rotd.push_back(p);
    }
  }
  for (const std::string& text : t.pair_texts) {
    const auto comma = text.find(',');
    // Split at the first comma, so a,b,c gives A a and B b,c. A text with no comma, or with an
    // empty side, is refused.
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) {
      return "--pair: expected A,B, each a file of one record or FILE#LABEL, got '" + text + "'";
    }
    o.pairs.push_back({member_of(text.substr(0, comma)), member_of(text.substr(comma + 1))});
    // The components' files are inputs too, in the order given, once each.
    for (const pair_member* m : {&o.pairs.back().first, &o.pairs.back().second}) {
      // Both members in one file, as in f#x,f#y, add that file once.
      if (std::find(o.files.begin(), o.files.end(), m->file) == o.files.end()) {
        o.files.push_back(m->file);
      }
    }
  }
  o.pairs_auto = t.pairs_mode == "auto";
  // Pairs and percentiles need each other, and the two checks give each missing half its own
  // message.
  if ((!o.pairs.empty() || o.pairs_auto) && o.rotd.empty()) {
    return "--pair and --pairs need --rotd, the percentiles to compute";
  }
  if (!o.rotd.empty() && o.pairs.empty() && !o.pairs_auto) {
    return "--rotd needs pairs: --pair FILE1,FILE2 or --pairs auto";
  }
  // Checked after the pairs, so a run given only --pair still counts the pairs' files.
  if (o.files.empty()) return "no input files";
  return {};
}

// --shard, and where its part goes.
std::string take_shard(const texts& t, options& o) {
  if (!t.shard.empty()) {
    const auto slash = t.shard.find('/');
    double k = -1, n = 0;
    // K and N are read as numbers and must be whole, and the cap on N keeps the casts to int in
    // range. For example, 3/8 gives shard 3 of 8, while 8/8, 1.5/4 and 3/8 with a trailing blank
    // are refused.
    if (slash == std::string::npos || !read_number(t.shard.substr(0, slash), k) ||
        !read_number(t.shard.substr(slash + 1), n) || k != std::floor(k) || n != std::floor(n) ||
        n < 1 || k < 0 || k >= n || n > 1e6) {
      return "--shard: expected K/N with 0 <= K < N, e.g. 3/8; got '" + t.shard + "'";
    }
    o.shard = static_cast<int>(k);
    o.shards = static_cast<int>(n);
  }
  // o.shard stays -1 unless --shard was given.
  if (!t.output_dir.empty() && o.shard < 0) return "--output-dir needs --shard K/N";
  if (!t.output_dir.empty() && !t.output.empty()) return "give --output-dir or --output, not both";
  o.output_dir = t.output_dir;
  return {};
}

// What shapes the output, so that the merge can tell parts of one run from another's.
std::string take_canonical(const texts& t, options& o) {
  // Only what shapes the output goes in; threads, progress, strictness, output and shard are left
  // out, since they may differ between shards. Texts go in as typed, except tail and dt, which are
  // rewritten through shortest_text. oversample is added only when it is not 1, so a default run
  // keeps the shorter text.
  o.canonical = "damping=" + t.damping + " periods=" + t.periods + " spectra=" + t.spectra +
                " precision=" + t.precision + " start=" + t.start +
                " tail=" + shortest_text(t.tail) + " format=" + t.format +
                " dt=" + (t.dt ? shortest_text(*t.dt) : "") + " units=" + t.units +
                " layout=" + t.layout + " rotd=" + t.rotd + " pairs=" + t.pairs_mode +
                (t.oversample != 1 ? " oversample=" + std::to_string(t.oversample) : "");
  // Runs after take_pairs has filled o.pairs. The pairs' names make two runs with different pairs
  // differ.
  for (const auto& [a, b] : o.pairs) o.canonical += " pair=" + a.name() + "," + b.name();
  return {};
}

// What is computed: the arithmetic, the dampings, the periods (their note said here), the
// spectra and the free vibration after each record.
std::string take_computation(const texts& t, options& o) {
  // IsMember has already limited --precision and --start to two values each, so each test picks
  // between just those two.
  o.mode =
      t.precision == "single" ? engine::precision::single : engine::precision::double_precision;
  o.initial = t.start == "rest" ? engine::start::rest : engine::start::legacy;
  const bool single = o.mode == engine::precision::single;
  for (const std::string& item : base::split_list(t.damping, ',')) {
    double h = 0;
    // isfinite refuses inf and nan, which read_number lets through. 0.05 passes, but 1 is refused.
    if (!read_number(item, h) || !std::isfinite(h) || h < 0 || h >= 1) {
      return "--damping: '" + item + "' is no damping ratio from 0 to below 1";
    }
    o.dampings.push_back(h);
  }
  o.periods_text = t.periods;
  const period_grid grid = parse_periods(t.periods, single, file_text);
  // An error from inside a period file keeps its own words, without the --periods: prefix.
  if (!grid.error.empty()) return grid.in_file ? grid.error : "--periods: " + grid.error;
  // A note goes to standard error at once and does not stop the parsing.
  if (!grid.note.empty()) std::fprintf(stderr, "spectra-batch: %s\n", grid.note.c_str());
  o.periods = grid.periods;
  for (const std::string& item : base::split_list(t.spectra, ',')) {
    const std::optional<spectrum> s = engine::find_spectrum(item);
    if (!s) return "--spectra: '" + item + "' is none of " + engine::spectrum_names(", ");
    o.spectra.push_back(*s);
  }
  // isfinite refuses inf and nan here as well, and 0 s adds no free vibration.
  if (!std::isfinite(t.tail) || t.tail < 0) return "--tail: needs 0 s or more";
  o.tail = t.tail;
  return {};
}

// How the records are read: their format, sampling interval and units.
std::string take_records(const texts& t, options& o) {
  o.format = records::find_format(t.format);
  if (t.dt && (!std::isfinite(*t.dt) || *t.dt <= 0))
    return "--dt: needs a sampling interval above 0 s";
  o.dt = t.dt;
  if (!t.units.empty()) {
    const auto colon = t.units.find(':');
    // substr up to npos takes the whole text. g gives IN g alone, :cm/s2 gives OUT alone with an
    // empty IN, and gal:g gives both.
    const std::string in = t.units.substr(0, colon);
    if (!in.empty()) {
      o.in_unit = base::parse_unit(in);
      if (!o.in_unit) return unknown_unit(in);
    }
    if (colon != std::string::npos) {
      const std::string out = t.units.substr(colon + 1);
      o.out_unit = base::parse_unit(out);
      if (!o.out_unit) return unknown_unit(out);
    }
  }
  return {};
}

// How the run goes: its layout and output, threads, progress bar, oversampling and strictness.
std::string take_run(const texts& t, options& o) {
  o.rows = t.layout == "wide" ? layout::wide_rows : layout::long_rows;
  // Both - and a missing --output become empty, which means standard output.
  o.output = t.output == "-" ? "" : t.output;
  if (t.jobs < 0) return "--jobs: needs 1 or more (0: every processor)";
  // More threads than processors gain nothing, and each costs a stack.
  o.jobs = std::min(t.jobs, base::processors_available());
  o.progress = t.progress;
  if (t.oversample != 1 && t.oversample != 2 && t.oversample != 4 && t.oversample != 8 &&
      t.oversample != 16) {
    return "--oversample: needs 2, 4, 8 or 16";
  }
  o.oversample = t.oversample;
  o.strict = t.strict;
  return {};
}

// The measures, Fourier spectra and histories (batch/measures.h), after every other option.
std::string take_measures(const texts& t, options& o) {
  // Checked last. On success, the measures and Fourier options are added to the canonical text
  // only when given, so runs without them keep the text that other shards compare against.
  if (const std::string why = measure_options(o, t.measures, t.measures_output, t.fas_frequencies,
                                              t.ko_bandwidth, t.fas_output, t.histories, file_text);
      !why.empty()) {
    return why;
  }
  if (!t.measures.empty() || !t.fas_frequencies.empty()) {
    o.canonical += " measures=" + t.measures + " fas=" + t.fas_frequencies +
                   " ko=" + (t.ko_bandwidth ? shortest_text(*t.ko_bandwidth) : "");
  }
  return {};
}

}  // namespace

parsed parse_options(int argc, char** argv) {
  CLI::App app{
      "Response spectra of ground-motion records: peak responses of damped linear oscillators\n"
      "(Nigam-Jennings exact recurrence) for every record, damping and period, as CSV.",
      "spectra-batch"};
  base::set_up_app(app, version);
  texts t;
  declare(app, t);
  // A status here means the run ends now: after help or version, or after a usage error already
  // written.
  if (const std::optional<int> status = base::parse_command_line(app, argc, argv))
    return {std::nullopt, *status};

  options o;
  o.files = t.files;
  o.merge = t.merge;
  // A merge uses only the files and the output, and the parts' side files carry the run's options,
  // so none of the take_ checks run.
  if (t.merge) {
    if (o.files.empty()) return usage("--merge: no parts given");
    o.output = t.output == "-" ? "" : t.output;
    return {o, 0};
  }
  // The order matters: take_file_list adds files before take_pairs checks for none, take_pairs
  // fills the pairs that take_canonical names, and take_measures appends to the canonical text.
  // The first error stops parsing.
  for (const auto take : {take_file_list, take_pairs, take_shard, take_canonical, take_computation,
                          take_records, take_run, take_measures}) {
    if (const std::string what = take(t, o); !what.empty()) return usage(what);
  }
  return {o, 0};
}

}  // namespace spectra::batch
