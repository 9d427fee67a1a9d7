// The command line of spectra-batch, parsed and checked into plain settings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/units.h"
#include "engine/engine.h"
#include "engine/kinds.h"
#include "engine/measures.h"
#include "records/formats.h"

namespace spectra::batch {

using engine::spectrum;

enum class layout { long_rows, wide_rows };

// One component of a --pair: a file's one record, or the record `FILE#LABEL` of a file of several.
struct pair_member {
  std::string file;
  std::string label;  // empty: the file's one record
  // Returns the member as its record is named: FILE or FILE#LABEL.
  std::string name() const { return label.empty() ? file : file + "#" + label; }
};

struct options {
  std::vector<std::string> files;
  std::vector<double> dampings;
  std::string periods_text;
  std::vector<double> periods;
  std::vector<spectrum> spectra;
  engine::precision mode = engine::precision::double_precision;
  engine::start initial = engine::start::legacy;
  double tail = 0.0;
  const records::format_entry* format = nullptr;  // nullptr: detected by content
  std::optional<double> dt;
  std::optional<base::unit> in_unit;   // -u IN: the unit of records whose file states none
  std::optional<base::unit> out_unit;  // -u :OUT: the unit every record is converted to
  layout rows = layout::long_rows;
  std::string output;  // empty: standard output
  int jobs = 0;        // 0: every processor of the affinity mask
  int oversample = 1;  // --oversample N: records interpolated N times as finely
  bool progress = false;
  bool strict = false;       // --strict: an input that fails ends the run, nothing written
  std::vector<double> rotd;  // percentiles of the orientation-independent spectra; none: no pairs
  std::vector<std::pair<pair_member, pair_member>> pairs;  // --pair A,B
  bool pairs_auto = false;                                 // --pairs auto
  int shard = -1;                                          // K of --shard K/N, -1 without
  int shards = 0;                                          // N
  std::string output_dir;  // --output-dir: parts named part-K-of-N.csv there
  bool merge = false;      // --merge: the files are parts to join
  std::string canonical;   // the options that shape the output, the same for every shard
  // --measures: of records and of pairs, in the order given, with their names.
  std::vector<engine::measure> measures;
  std::vector<engine::pair_measure> pair_measures;
  std::vector<std::string> pair_measure_names;
  std::string measures_output;          // --measures-output; empty: with the spectra (wide)
  std::vector<double> fas_frequencies;  // --fas-frequencies, Hz
  std::optional<double> ko_bandwidth;   // --ko-bandwidth
  std::string fas_output;               // --fas-output
  std::vector<double> histories;        // --histories: periods of the one record's histories
};

// What parsing gave: settings to run with, or an exit status (0 after --help or --version, 2
// for bad usage, its message written to standard error).
struct parsed {
  std::optional<options> run;
  int status = 0;
};

// Parses and checks the command line; prints help, version or the usage error itself.
parsed parse_options(int argc, char** argv);

}  // namespace spectra::batch
