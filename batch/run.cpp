// The run of spectra-batch.
#include "batch/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "batch/output.h"
#include "batch/pairs.h"
#include "engine/rotd.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

// Files read, computed and written together: enough for every thread to have work, few enough
// that memory follows the largest record and the threads, not the number of files.
std::size_t chunk_files(int threads) {
  return static_cast<std::size_t>(std::max(64, 32 * threads));
}

void say(const std::string& what) { std::fprintf(stderr, "spectra-batch: %s\n", what.c_str()); }

void say(const records::read_error& e) {
  if (e.line > 0) {
    std::fprintf(stderr, "spectra-batch: %s:%ld: %s\n", e.path.c_str(), e.line, e.what.c_str());
  } else {
    say(e.path + ": " + e.what);
  }
}

// Returns the column name of percentile `p`: rotd00, rotd50, rotd100, rotd84.1.
std::string rotd_name(double p) {
  std::string text;
  append_number(text, p, false);
  return "rotd" + (p < 10 && p == std::floor(p) ? "0" + text : text);
}

// The fields of the spectra, then those of RotD, of one table cell or one pair cell.
struct column_set {
  std::vector<spectrum> spectra;
  std::vector<std::string> rotd;          // rotdNN..., rotd00_angle, rotd100_angle
  std::vector<std::string> period_texts;  // ",T" of each period, printed once for all lines
};

column_set columns_of(const options& o, bool single) {
  column_set c{o.spectra, {}, {}};
  for (const double t : o.periods) {
    std::string text = ",";
    append_number(text, t, single);
    c.period_texts.push_back(text);
  }
  if (!o.rotd.empty()) {
    for (const double p : o.rotd) c.rotd.push_back(rotd_name(p));
    c.rotd.push_back("rotd00_angle");
    c.rotd.push_back("rotd100_angle");
  }
  return c;
}

std::string header(const options& o, const column_set& c, bool single) {
  std::string line = "record,damping";
  if (o.rows == layout::long_rows) {
    line += ",period";
    for (const spectrum s : c.spectra)
      line += std::string(",") + spectrum_names[static_cast<int>(s)];
    for (const std::string& r : c.rotd) line += "," + r;
  } else {
    for (const spectrum s : c.spectra) {
      for (const double t : o.periods) {
        line += std::string(",") + spectrum_names[static_cast<int>(s)] + "@";
        append_number(line, t, single);
      }
    }
    for (const std::string& r : c.rotd) {
      for (const double t : o.periods) {
        line += "," + r + "@";
        append_number(line, t, single);
      }
    }
  }
  return line + "\n";
}

const std::vector<double>& values_of(const engine::table& t, spectrum s) {
  switch (s) {
    case spectrum::sa:
      return t.sa;
    case spectrum::sv:
      return t.sv;
    case spectrum::sd:
      return t.sd;
    case spectrum::psa:
      return t.psa;
    case spectrum::psv:
      break;
  }
  return t.psv;
}

double factor_of(const factors& f, spectrum s) {
  return s == spectrum::sa || s == spectrum::psa ? f.acceleration : f.length;
}

// One line's (long) or one row's (wide) values: value(k, field) gives field `field` of period k;
// fields past the spectra are RotD's. Empty where `has(field)` is false.
template <class Value, class Has>
void append_rows(std::string& out, const options& o, const column_set& c, const std::string& name,
                 double damping, bool single, Value value, Has has) {
  std::string lead;
  append_field(lead, name);
  lead += ',';
  append_number(lead, damping, single);
  const std::size_t fields = c.spectra.size() + c.rotd.size();
  const auto periods = o.periods.size();
  if (o.rows == layout::long_rows) {
    for (std::size_t k = 0; k < periods; ++k) {
      out += lead;
      out += c.period_texts[k];
      for (std::size_t f = 0; f < fields; ++f) {
        out += ',';
        if (has(f))
          append_number(out, value(k, f), single && !(f >= fields - 2 && !c.rotd.empty()));
      }
      out += '\n';
    }
  } else {
    out += lead;
    for (std::size_t f = 0; f < fields; ++f) {
      for (std::size_t k = 0; k < periods; ++k) {
        out += ',';
        if (has(f))
          append_number(out, value(k, f), single && !(f >= fields - 2 && !c.rotd.empty()));
      }
    }
    out += '\n';
  }
}

// Appends the lines of record r of `t`.
void append_record(std::string& out, const options& o, const column_set& c, const engine::table& t,
                   int r, const std::string& name, const factors& scale, bool single) {
  for (int d = 0; d < t.dampings; ++d) {
    append_rows(
        out, o, c, name, o.dampings[static_cast<std::size_t>(d)], single,
        [&](std::size_t k, std::size_t f) {
          const spectrum s = c.spectra[f];
          return values_of(t, s)[t.at(r, d, static_cast<int>(k))] * factor_of(scale, s);
        },
        [&](std::size_t f) { return f < c.spectra.size(); });
  }
}

// Appends the lines of pair p of `t`.
void append_pair(std::string& out, const options& o, const column_set& c,
                 const engine::rotd_table& t, int p, const std::string& name, const factors& scale,
                 bool single) {
  const std::size_t first = c.spectra.size();
  const auto nrotd = static_cast<std::size_t>(t.percentiles);
  for (int d = 0; d < t.dampings; ++d) {
    append_rows(
        out, o, c, name, o.dampings[static_cast<std::size_t>(d)], single,
        [&](std::size_t k, std::size_t f) {
          const std::size_t i = t.at(p, d, static_cast<int>(k));
          const std::size_t q = f - first;
          if (q < nrotd) return t.rotd[i * nrotd + q] * scale.acceleration;
          return q == nrotd ? t.angle_min[i] : t.angle_max[i];
        },
        [&](std::size_t f) { return f >= first; });
  }
}

// A progress bar on standard error: files done, rate and time left.
class progress_bar {
 public:
  progress_bar(bool on, std::size_t total)
      : on_(on), total_(total), start_(std::chrono::steady_clock::now()) {}
  void show(std::size_t done) const {
    if (!on_ || total_ == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    constexpr int width = 30;
    const int filled = static_cast<int>(width * done / total_);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu files, %.1f files/s, %.0f s left ", filled,
                 "##############################", width - filled, "", done, total_, rate, left);
    if (done == total_) std::fputc('\n', stderr);
  }

 private:
  bool on_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
};

// Writes `text` to `out`; says what went wrong and returns false on a failure.
bool write_or_say(output_file& out, const std::string& text) {
  if (text.empty()) return true;
  const std::string why = out.write(text);
  if (!why.empty()) say(why);
  return why.empty();
}

// The pairs the options name, as indices into the file list, and what went wrong finding them.
pairing resolve_pairs(const options& o) {
  if (o.pairs_auto) return pair_automatically(o.files);
  pairing out;
  for (const auto& [a, b] : o.pairs) {
    const auto ia = std::find(o.files.begin(), o.files.end(), a) - o.files.begin();
    const auto ib = std::find(o.files.begin(), o.files.end(), b) - o.files.begin();
    if (ia == ib) {
      out.errors.push_back({static_cast<std::size_t>(ia), a + ": paired with itself"});
      continue;
    }
    out.pairs.push_back(
        {static_cast<std::size_t>(std::min(ia, ib)), static_cast<std::size_t>(std::max(ia, ib))});
  }
  std::sort(out.pairs.begin(), out.pairs.end(),
            [](const file_pair& x, const file_pair& y) { return x.second < y.second; });
  return out;
}

// The files and units of the list that this run takes: all, or the K-th of N contiguous blocks
// of files, whole units each (a unit belongs to the block where its first file falls).
struct shard_range {
  std::size_t first_unit, last_unit, first_file, last_file;
};

shard_range shard_of(const options& o,
                     const std::vector<std::pair<std::size_t, std::size_t>>& all) {
  if (o.shard < 0) return {0, all.size(), 0, o.files.size()};
  const std::size_t n = o.files.size();
  const auto k = static_cast<std::size_t>(o.shard), parts = static_cast<std::size_t>(o.shards);
  const std::size_t from = k * n / parts, to = (k + 1) * n / parts;
  shard_range r{all.size(), all.size(), n, n};
  for (std::size_t u = 0; u < all.size(); ++u) {
    if (all[u].first >= from && all[u].first < to) {
      if (r.first_unit == all.size()) {
        r.first_unit = u;
        r.first_file = all[u].first;
      }
      r.last_unit = u + 1;
      r.last_file = all[u].second;
    }
  }
  if (r.first_unit == all.size()) r.first_unit = r.last_unit = 0, r.first_file = r.last_file = 0;
  return r;
}

// Returns the output's path: the part's name in --output-dir, or --output.
std::string part_path(const options& o) {
  if (o.shard < 0 || o.output_dir.empty()) return o.output;
  return o.output_dir + "/part-" + std::to_string(o.shard) + "-of-" + std::to_string(o.shards) +
         ".csv";
}

}  // namespace

std::string input_checksum(const std::vector<std::string>& files) {
  // FNV-1a over the paths, each ended by a line feed.
  std::uint64_t h = 14695981039346656037ULL;
  for (const std::string& f : files) {
    for (const char c : f + "\n") {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string side_file_text(const options& o) {
  std::string json = "{\n  \"shard\": " + std::to_string(o.shard) +
                     ",\n  \"shards\": " + std::to_string(o.shards) +
                     ",\n  \"inputs\": " + std::to_string(o.files.size()) +
                     ",\n  \"input_checksum\": \"" + input_checksum(o.files) +
                     "\",\n  \"options\": \"";
  for (const char c : o.canonical) {
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"\n}\n";
}

std::string write_side_file(const options& o, const std::string& csv_path) {
  output_file side;
  const std::string path = csv_path.substr(0, csv_path.size() - 4) + ".json";
  std::string why = side.open(path);
  if (why.empty()) why = side.write(side_file_text(o));
  if (why.empty()) why = side.commit();
  return why;
}

int run(const options& o) {
  const bool single = o.mode == engine::precision::single;
  const int threads = o.jobs > 0 ? o.jobs : base::processors_available();
  bool failed = false;
  std::size_t computed = 0;
  const column_set cols = columns_of(o, single);

  // Pairs and units of the whole list, so that every shard draws the same lines.
  const pairing paired = o.rotd.empty() ? pairing{} : resolve_pairs(o);
  const auto all_ranges = units(o.files.size(), paired.pairs);
  const shard_range mine = shard_of(o, all_ranges);
  const std::vector<std::pair<std::size_t, std::size_t>> ranges(
      all_ranges.begin() + static_cast<std::ptrdiff_t>(mine.first_unit),
      all_ranges.begin() + static_cast<std::ptrdiff_t>(mine.last_unit));
  for (const auto& [file, note] : paired.notes) {
    if (file >= mine.first_file && file < mine.last_file) say(note);
  }
  for (const auto& [file, error] : paired.errors) {
    if (file >= mine.first_file && file < mine.last_file) {
      say(error);
      failed = true;
    }
  }

  output_file out;
  const std::string output_path = part_path(o);
  if (!o.output_dir.empty()) {
    // Every task may make the folder; the first one does.
    std::error_code ec;
    std::filesystem::create_directories(o.output_dir, ec);
  }
  if (const std::string why = out.open(output_path); !why.empty()) {
    say(why);
    return 1;
  }
  std::string text = header(o, cols, single);

  const progress_bar bar(o.progress, mine.last_file - mine.first_file);
  const std::size_t chunk = chunk_files(threads);
  std::vector<std::string> lines;  // of each file of a chunk, then each pair after its file
  std::size_t next_range = 0;
  while (next_range < ranges.size()) {
    // Whole units up to the chunk's size: a pair is never split.
    const std::size_t first = ranges[next_range].first;
    std::size_t last = ranges[next_range].second;
    for (++next_range; next_range < ranges.size() && ranges[next_range].second - first <= chunk;
         ++next_range) {
      last = ranges[next_range].second;
    }
    const std::size_t count = last - first;

    // Read and parse the files of this chunk at once.
    std::vector<records::read_result> read(count);
    std::atomic<std::size_t> next{0};
    base::run_parallel(std::min<int>(threads, static_cast<int>(count)), [&](int) {
      for (std::size_t k; (k = next.fetch_add(1)) < count;) {
        read[k] = records::read_file(o.files[first + k], o.format, o.dt);
      }
    });

    // The records to compute, each with the file it came from and its units.
    struct prepared {
      const records::record* rec;
      std::size_t file;
      factors scale;
    };
    std::vector<prepared> ready;
    std::vector<int> only_record(count, -1);  // the record of a file of one usable record
    for (std::size_t k = 0; k < count; ++k) {
      const records::read_result& r = read[k];
      if (r.error) {
        say(*r.error);
        failed = true;
        continue;
      }
      for (const records::record& rec : r.records) {
        const std::optional<unit> in = rec.unit == "g" ? std::optional<unit>(unit::g) : o.in_unit;
        if (o.out_unit && !in) {
          say(rec.name + ": its unit is unknown: give it with --units IN:OUT");
          failed = true;
          continue;
        }
        if (rec.acc.empty() || !std::isfinite(rec.dt) || rec.dt <= 0) {
          say(rec.name + (rec.acc.empty() ? ": no samples" : ": no sampling interval above 0 s"));
          failed = true;
          continue;
        }
        if (r.records.size() == 1) only_record[k] = static_cast<int>(ready.size());
        ready.push_back({&rec, k, conversion(in, o.out_unit)});
      }
    }

    // The pairs of this chunk whose two files each gave one record of the same dt.
    std::vector<engine::component_pair> pair_inputs;
    std::vector<std::size_t> pair_after;  // the chunk file after whose lines a pair's stand
    std::vector<std::string> pair_names;
    std::vector<factors> pair_scale;
    for (const file_pair& p : paired.pairs) {
      if (p.first < first || p.second >= last) continue;
      const std::size_t ka = p.first - first, kb = p.second - first;
      const std::string name = o.files[p.first] + "+" + o.files[p.second];
      if (read[ka].error || read[kb].error) {
        say(name + ": no pair, as a component could not be read");
        failed = true;
        continue;
      }
      if (only_record[ka] < 0 || only_record[kb] < 0) {
        say(name + ": a pair needs one record in each file");
        failed = true;
        continue;
      }
      const prepared& a = ready[static_cast<std::size_t>(only_record[ka])];
      const prepared& b = ready[static_cast<std::size_t>(only_record[kb])];
      if (a.rec->dt != b.rec->dt || a.scale.acceleration != b.scale.acceleration) {
        say(name + (a.rec->dt != b.rec->dt ? ": the components differ in their sampling interval"
                                           : ": the components differ in their unit"));
        failed = true;
        continue;
      }
      if (a.rec->acc.size() != b.rec->acc.size()) {
        const std::size_t longer = std::max(a.rec->acc.size(), b.rec->acc.size());
        const std::size_t shorter = std::min(a.rec->acc.size(), b.rec->acc.size());
        say(name + ": the shorter component is padded with " + std::to_string(longer - shorter) +
            " zeros");
      }
      engine::component_pair e;
      e.x = {nullptr, static_cast<int>(a.rec->acc.size()), a.rec->dt, a.rec->acc.data()};
      e.y = {nullptr, static_cast<int>(b.rec->acc.size()), b.rec->dt, b.rec->acc.data()};
      pair_inputs.push_back(e);
      pair_after.push_back(kb);
      pair_names.push_back(name);
      pair_scale.push_back(a.scale);
    }

    engine::result res;
    if (!ready.empty()) {
      std::vector<engine::record> inputs;
      for (const prepared& p : ready) {
        engine::record e;
        e.nn = static_cast<int>(p.rec->acc.size());
        e.dt = p.rec->dt;
        // The single rule rounds the samples to single itself, as the table read would.
        e.ddy_double = p.rec->acc.data();
        inputs.push_back(e);
      }
      engine::request req;
      req.records = inputs;
      req.periods = o.periods;
      req.dampings = o.dampings;
      req.mode = o.mode;
      req.initial = o.initial;
      req.tail = o.tail;
      req.threads = threads;
      res = engine::compute(req);
      if (!res.ok()) {
        say(res.error);
        return 1;
      }
    }
    engine::rotd_result rotd;
    if (!pair_inputs.empty()) {
      engine::rotd_request req;
      req.pairs = pair_inputs;
      req.periods = o.periods;
      req.dampings = o.dampings;
      req.percentiles = o.rotd;
      req.mode = o.mode;
      req.initial = o.initial;
      req.tail = o.tail;
      req.threads = threads;
      rotd = engine::compute_rotd(req);
      if (!rotd.ok()) {
        say(rotd.error);
        return 1;
      }
    }

    // The lines of each record and pair composed at once, written in order. Kept from chunk to
    // chunk, so that their memory is taken once.
    const std::size_t pieces = ready.size() + pair_inputs.size();
    if (lines.size() < pieces) lines.resize(pieces);
    std::atomic<std::size_t> next_piece{0};
    base::run_parallel(std::max(1, std::min<int>(threads, static_cast<int>(pieces))), [&](int) {
      for (std::size_t r; (r = next_piece.fetch_add(1)) < pieces;) {
        lines[r].clear();
        if (r < ready.size()) {
          append_record(lines[r], o, cols, res.values, static_cast<int>(r), ready[r].rec->name,
                        ready[r].scale, single);
        } else {
          const std::size_t p = r - ready.size();
          append_pair(lines[r], o, cols, rotd.values, static_cast<int>(p), pair_names[p],
                      pair_scale[p], single);
        }
      }
    });
    computed += ready.size();
    std::size_t r = 0;
    for (std::size_t k = 0; k < count; ++k) {
      for (; r < ready.size() && ready[r].file == k; ++r) {
        if (!write_or_say(out, text) || !write_or_say(out, lines[r])) return 1;
        text.clear();
      }
      for (std::size_t p = 0; p < pair_inputs.size(); ++p) {
        if (pair_after[p] == k && !write_or_say(out, lines[ready.size() + p])) return 1;
      }
    }
    if (!write_or_say(out, text)) return 1;
    text.clear();
    bar.show(last - mine.first_file);
  }

  // A shard always leaves its part, even of its header alone, so that the merge is complete.
  if (o.shard >= 0) {
    if (!write_or_say(out, text)) return 1;
    if (const std::string why = out.commit(); !why.empty()) {
      say(why);
      return 1;
    }
    if (!o.output_dir.empty()) {
      if (const std::string why = write_side_file(o, output_path); !why.empty()) {
        say(why);
        return 1;
      }
    }
    return failed ? 1 : 0;
  }
  if (computed == 0) {
    say(std::string("no record could be computed") +
        (o.output.empty() ? "" : "; the output was not written"));
    return 1;
  }
  if (const std::string why = out.commit(); !why.empty()) {
    say(why);
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace spectra::batch
