// The run of spectra-batch. Three stages go at once over chunks of files: readers read and check
// the files of chunks k and k + 1 while the sweep computes the records of chunk k, call by call on
// every thread as they are checked, and a writer turns chunk k - 1 into lines. The writer says
// each chunk's messages before its lines, so that standard error reads as if the chunks went one
// after another.
#include "batch/run.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "batch/output.h"
#include "batch/pairs.h"
#include "batch/shortest.h"
#include "batch/units.h"
#include "engine/kinds.h"
#include "engine/rotd.h"
#include "records/oversample.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

// Files read, computed and written together: enough for every thread to have work, few enough
// that memory follows the largest record and the threads, not the number of files. The chunks
// also order standard error: a chunk's messages come before its lines.
std::size_t chunk_files(int threads) {
  return static_cast<std::size_t>(std::max(64, 32 * threads));
}

// Records of a chunk computed in one call: the writer takes each call's lines as it ends, so that
// little is left to write once the sweep is over.
std::size_t batch_records(int threads) {
  return static_cast<std::size_t>(std::max(16, 8 * threads));
}

// Bytes of lines gathered before they go to an output file.
constexpr std::size_t write_step = std::size_t{1} << 20;

std::string said(std::string_view what) {
  std::string line = "spectra-batch: ";
  line += what;
  line += '\n';
  return line;
}

std::string said(const records::read_error& e) {
  if (e.line > 0) return said(e.path + ":" + std::to_string(e.line) + ": " + e.what);
  return said(e.path + ": " + e.what);
}

// Standard error, shared by the messages and the progress bar: a message takes the bar off its
// line and draws it again under itself, so that each message starts a line of its own.
class console {
 public:
  // Writes `lines`, whole lines.
  void say(std::string_view lines) {
    const std::lock_guard lock(m_);
    take_bar_off();
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fputs(bar_.c_str(), stderr);
  }
  // Draws the bar `text` in place of the last; the last bar stays, its line ended.
  void draw(const std::string& text, bool last) {
    const std::lock_guard lock(m_);
    take_bar_off();
    std::fputs(text.c_str(), stderr);
    bar_ = last ? std::string() : text;
    if (last) std::fputc('\n', stderr);
  }
  // Ends the line of a bar left drawn, so that whatever follows starts its own.
  void end() {
    const std::lock_guard lock(m_);
    if (!bar_.empty()) std::fputc('\n', stderr);
    bar_.clear();
  }

 private:
  void take_bar_off() {
    if (!bar_.empty()) std::fprintf(stderr, "\r%*s\r", static_cast<int>(bar_.size()), "");
  }
  std::mutex m_;
  std::string bar_;  // on the last line, or empty
};

console& standard_error() {
  static console c;
  return c;
}

void say(std::string_view what) { standard_error().say(said(what)); }

// Returns the column name of percentile `p`: rotd00, rotd50, rotd100, rotd84.1.
std::string rotd_name(double p) {
  std::string text;
  append_number(text, p, false);
  return "rotd" + (p < 10 && p == std::floor(p) ? "0" + text : text);
}

// Returns `name` followed by the unit, in `out`'s system, of what it measures (sa_g, sv_m_s,
// rotd00_angle_deg); without a unit where `out` is unknown.
std::string with_unit(std::string_view name, base::quantity q, std::optional<base::unit> out) {
  std::string text(name);
  if (q != base::quantity::angle && !out) return text;
  text += '_';
  text += base::column_unit(out.value_or(base::unit::g), q);
  return text;
}

// The fields of the spectra, then those of RotD, of one table cell or one pair cell.
struct column_set {
  std::vector<spectrum> spectra;
  std::vector<std::string> names;         // of the spectra, with their units
  std::vector<std::string> rotd;          // rotdNN..., rotd00_angle, rotd100_angle, with units
  std::vector<std::string> period_texts;  // ",T" of each period, printed once for all lines
  std::size_t longest_period_text = 0;
};

column_set columns_of(const options& o, bool single, std::optional<base::unit> out) {
  column_set c{o.spectra, {}, {}, {}, 0};
  for (const spectrum s : o.spectra) {
    const engine::spectrum_kind& k = engine::kind_of(s);
    c.names.push_back(with_unit(k.name, k.measures, out));
  }
  for (const double t : o.periods) {
    std::string text = ",";
    append_number(text, t, single);
    c.longest_period_text = std::max(c.longest_period_text, text.size());
    c.period_texts.push_back(text);
  }
  if (!o.rotd.empty()) {
    for (const double p : o.rotd)
      c.rotd.push_back(with_unit(rotd_name(p), base::quantity::acceleration, out));
    c.rotd.push_back(with_unit("rotd00_angle", base::quantity::angle, out));
    c.rotd.push_back(with_unit("rotd100_angle", base::quantity::angle, out));
  }
  return c;
}

std::string header(const options& o, const column_set& c, bool single) {
  std::string line = "record,damping";
  if (o.rows == layout::long_rows) {
    line += ",period_s";
    for (const std::string& n : c.names) line += "," + n;
    for (const std::string& r : c.rotd) line += "," + r;
  } else {
    for (const std::string& n : c.names) {
      for (const double t : o.periods) {
        line += "," + n + "@";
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

// Bytes that grow without being cleared first, written through a cursor: each line makes room for
// its longest form, so that its numbers go in unchecked.
class line_buffer {
 public:
  // Returns where the next bytes go, with room for `n` of them.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    return data_.get() + size_;
  }
  // Ends the bytes at `end`, which room returned or passed.
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view text) {
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    commit(at + text.size());
  }
  std::string_view text() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t need) {
    const std::size_t capacity = std::max(need, 2 * capacity_);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Appends the lines (long) or the row (wide) of one record or pair at one damping: value(k, field)
// gives field `field` of period k, fields past the spectra being RotD's; empty where `has(field)`
// is false.
template <class Value, class Has>
void append_rows(line_buffer& out, const options& o, const column_set& c, std::string_view lead,
                 bool single, Value value, Has has) {
  const std::size_t fields = c.spectra.size() + c.rotd.size();
  // Under the single rule every field is a single but RotD's angles.
  const std::size_t singles = !single ? 0 : c.rotd.empty() ? fields : fields - 2;
  const auto number = [&](char* at, std::size_t k, std::size_t f) {
    *at++ = ',';
    if (!has(f)) return at;
    const double v = value(k, f);
    return f < singles ? write_shortest(at, static_cast<float>(v)) : write_shortest(at, v);
  };
  const std::size_t periods = c.period_texts.size();
  if (o.rows == layout::long_rows) {
    const std::size_t longest =
        lead.size() + c.longest_period_text + fields * (1 + shortest_room) + 1;
    for (std::size_t k = 0; k < periods; ++k) {
      char* at = put(put(out.room(longest), lead), c.period_texts[k]);
      for (std::size_t f = 0; f < fields; ++f) at = number(at, k, f);
      *at++ = '\n';
      out.commit(at);
    }
  } else {
    char* at = put(out.room(lead.size() + fields * periods * (1 + shortest_room) + 1), lead);
    for (std::size_t f = 0; f < fields; ++f) {
      for (std::size_t k = 0; k < periods; ++k) at = number(at, k, f);
    }
    *at++ = '\n';
    out.commit(at);
  }
}

// Returns what every line of `name` at `damping` starts with.
std::string lead_of(const std::string& name, double damping, bool single) {
  std::string lead;
  append_field(lead, name);
  lead += ',';
  append_number(lead, damping, single);
  return lead;
}

// Appends the lines of record r of `t`.
void append_record(line_buffer& out, const options& o, const column_set& c, const engine::table& t,
                   int r, const std::string& name, const base::factors& scale, bool single) {
  for (int d = 0; d < t.dampings; ++d) {
    append_rows(
        out, o, c, lead_of(name, o.dampings[static_cast<std::size_t>(d)], single), single,
        [&](std::size_t k, std::size_t f) {
          const engine::spectrum_kind& kind = engine::kind_of(c.spectra[f]);
          return (t.*kind.values)[t.at(r, d, static_cast<int>(k))] *
                 base::factor_of(scale, kind.measures);
        },
        [&](std::size_t f) { return f < c.spectra.size(); });
  }
}

// Appends the lines of pair p of `t`.
void append_pair(line_buffer& out, const options& o, const column_set& c,
                 const engine::rotd_table& t, int p, const std::string& name,
                 const base::factors& scale, bool single) {
  const std::size_t first = c.spectra.size();
  const auto nrotd = static_cast<std::size_t>(t.percentiles);
  for (int d = 0; d < t.dampings; ++d) {
    append_rows(
        out, o, c, lead_of(name, o.dampings[static_cast<std::size_t>(d)], single), single,
        [&](std::size_t k, std::size_t f) {
          const std::size_t i = t.at(p, d, static_cast<int>(k));
          const std::size_t q = f - first;
          if (q < nrotd) return t.rotd[i * nrotd + q] * scale.acceleration;
          return q == nrotd ? t.angle_min[i] : t.angle_max[i];
        },
        [&](std::size_t f) { return f >= first; });
  }
}

// What --strict says when an input failed.
std::string strict_end(const options& o) {
  return o.output.empty() && o.output_dir.empty()
             ? "--strict: an input failed: the run ends there"
             : "--strict: an input failed: the output is not written";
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
    char text[160];
    std::snprintf(text, sizeof text, "[%.*s%*s] %zu/%zu files, %.1f files/s, %.0f s left ", filled,
                  "##############################", width - filled, "", done, total_, rate, left);
    standard_error().draw(text, done == total_);
  }
  // Ends the bar's line if the run ends before its last file.
  ~progress_bar() { standard_error().end(); }

 private:
  bool on_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
};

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

// The chunks of the run: whole units up to the chunk's size, so that a pair is never split.
std::vector<std::pair<std::size_t, std::size_t>> chunks_of(
    const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t chunk) {
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  std::size_t next_range = 0;
  while (next_range < ranges.size()) {
    const std::size_t first = ranges[next_range].first;
    std::size_t last = ranges[next_range].second;
    for (++next_range; next_range < ranges.size() && ranges[next_range].second - first <= chunk;
         ++next_range) {
      last = ranges[next_range].second;
    }
    chunks.emplace_back(first, last);
  }
  return chunks;
}

// A record to compute, with the file of its chunk that it came from and its units.
struct prepared {
  const records::record* rec;
  std::size_t file;
  base::factors scale;
};

// One chunk on its way: its files read and checked in any order by any thread, its records
// computed call by call as soon as they are checked, its lines written once all is said. Beyond
// its bounds, everything is guarded by the stages' mutex.
struct chunk_work {
  std::size_t first = 0, last = 0;  // files [first, last) of the list
  std::vector<records::read_result> read;
  std::size_t claimed = 0;        // files a thread has started reading
  std::vector<char> file_read;    // per file: its read has ended
  std::size_t checked = 0;        // files checked, in order
  std::vector<int> only_record;   // per file: its one usable record, or -1
  std::deque<prepared> ready;     // the records to compute, in file order
  std::vector<std::string> said;  // its lines for standard error, in order
  // The note on periods below 10 dt for its first file that needs it, said before said[note_at]
  // unless a chunk before said it.
  std::string short_note;
  std::size_t short_note_at = 0;
  bool failed = false;    // some file or pair could not be computed
  bool all_read = false;  // every file and pair checked: all said
  // The pairs whose two files each gave one record of the same dt.
  std::vector<engine::component_pair> pair_inputs;
  std::vector<std::size_t> pair_after;  // the chunk's file after whose lines a pair's stand
  std::vector<std::string> pair_names;
  std::vector<base::factors> pair_scale;

  // The sweep's results: call b holds ready[b * batch, ...).
  std::deque<engine::table> tables;
  std::size_t batches_done = 0;
  engine::rotd_table rotd;
  bool computed = false;  // every call done, or failed with `error`
  std::string error;

  explicit chunk_work(std::pair<std::size_t, std::size_t> files)
      : first(files.first),
        last(files.second),
        read(files.second - files.first),
        file_read(files.second - files.first, 0),
        only_record(files.second - files.first, -1) {}
  std::size_t count() const { return last - first; }
};

// Checks the records of file k, which has been read, and their units against the run's `out`.
void check_file(const options& o, std::optional<base::unit> out, chunk_work& c, std::size_t k) {
  const records::read_result& r = c.read[k];
  for (const std::string& note : r.notes) c.said.push_back(said(note));
  if (r.error) {
    c.said.push_back(said(*r.error));
    c.failed = true;
    return;
  }
  for (const records::record& rec : r.records) {
    const std::optional<base::unit> in = unit_of(rec, o);
    if (&rec == &r.records.front()) {
      if (const std::optional<std::string> note = overridden_note(rec, o))
        c.said.push_back(said(*note));
    }
    if (in.has_value() != out.has_value()) {
      // The file changed since the run settled its units.
      c.said.push_back(said(rec.name + (in ? ": in " + std::string(base::unit_name(*in)) +
                                                 ", where the other records' unit is unknown"
                                           : ": its unit is unknown: give it with -u IN")));
      c.failed = true;
      continue;
    }
    if (rec.acc.empty() || !std::isfinite(rec.dt) || rec.dt <= 0) {
      c.said.push_back(
          said(rec.name + (rec.acc.empty() ? ": no samples" : ": no sampling interval above 0 s")));
      c.failed = true;
      continue;
    }
    // The readers refuse such a sample on its line; any that still comes is refused here too,
    // before it could give NaN or made-up spectra.
    const bool single = o.mode == engine::precision::single;
    const auto bad = std::find_if(rec.acc.begin(), rec.acc.end(), [&](double v) {
      return !std::isfinite(single ? static_cast<double>(static_cast<float>(v)) : v);
    });
    if (bad != rec.acc.end()) {
      std::string what = rec.name + ": sample " + std::to_string(bad - rec.acc.begin() + 1) + ", ";
      append_number(what, *bad, false);
      c.said.push_back(said(what + (std::isfinite(*bad) ? ", is out of range for single precision"
                                                        : ", is not a finite number")));
      c.failed = true;
      continue;
    }
    if (r.records.size() == 1) c.only_record[k] = static_cast<int>(c.ready.size());
    c.ready.push_back({&rec, k, in ? base::conversion(*in, *out) : base::factors{}});
  }
}

// Finds the chunk's pairs and what is to be said about those that cannot be computed, once every
// file is checked.
void check_pairs(const options& o, const pairing& paired, chunk_work& c) {
  for (const file_pair& p : paired.pairs) {
    if (p.first < c.first || p.second >= c.last) continue;
    const std::size_t ka = p.first - c.first, kb = p.second - c.first;
    const std::string name = o.files[p.first] + "+" + o.files[p.second];
    if (c.read[ka].error || c.read[kb].error) {
      c.said.push_back(said(name + ": no pair, as a component could not be read"));
      c.failed = true;
      continue;
    }
    if (c.only_record[ka] < 0 || c.only_record[kb] < 0) {
      c.said.push_back(said(name + ": a pair needs one record in each file"));
      c.failed = true;
      continue;
    }
    const prepared& a = c.ready[static_cast<std::size_t>(c.only_record[ka])];
    const prepared& b = c.ready[static_cast<std::size_t>(c.only_record[kb])];
    if (a.rec->dt != b.rec->dt) {
      std::string what = name + ": the components differ in their sampling interval (";
      append_number(what, a.rec->dt, false);
      what += " s and ";
      append_number(what, b.rec->dt, false);
      c.said.push_back(said(what + " s)"));
      c.failed = true;
      continue;
    }
    if (a.scale.acceleration != b.scale.acceleration) {
      c.said.push_back(said(name + ": the components differ in their unit"));
      c.failed = true;
      continue;
    }
    if (a.rec->acc.size() != b.rec->acc.size()) {
      const std::size_t longer = std::max(a.rec->acc.size(), b.rec->acc.size());
      const std::size_t shorter = std::min(a.rec->acc.size(), b.rec->acc.size());
      c.said.push_back(said(name + ": the shorter component is padded with " +
                            std::to_string(longer - shorter) + " zeros"));
    }
    engine::component_pair e;
    e.x = {nullptr, static_cast<int>(a.rec->acc.size()), a.rec->dt, a.rec->acc.data()};
    e.y = {nullptr, static_cast<int>(b.rec->acc.size()), b.rec->dt, b.rec->acc.data()};
    c.pair_inputs.push_back(e);
    c.pair_after.push_back(kb);
    c.pair_names.push_back(name);
    c.pair_scale.push_back(a.scale);
  }
}

// What the stages share: the chunks, where each stage is, and the end of the run. One mutex
// guards it all, and the chunks' shared parts.
struct hand_over {
  const options& o;
  const pairing& paired;
  const std::vector<std::pair<std::size_t, std::size_t>>& bounds;
  const std::optional<base::unit> out;  // the run's output unit
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::unique_ptr<chunk_work>> chunks;  // made as the readers or the sweep reach them
  std::size_t reading = 0;                          // the chunk whose files the readers take
  std::size_t sweep = 0;                            // the chunk the sweep is at
  std::size_t written = 0;                          // chunks the writer has finished
  bool stop = false;                                // the run failed: every stage ends
  // The shortest period above 0, or infinity.
  double shortest_period = std::numeric_limits<double>::infinity();

  hand_over(const options& opts, const pairing& pairs,
            const std::vector<std::pair<std::size_t, std::size_t>>& chunk_bounds,
            std::optional<base::unit> out_unit)
      : o(opts), paired(pairs), bounds(chunk_bounds), out(out_unit), chunks(chunk_bounds.size()) {
    for (const double t : o.periods) {
      if (t > 0) shortest_period = std::min(shortest_period, t);
    }
  }

  // Waits until `done()` or the end of the run; returns false at the end.
  template <class Done>
  bool wait(std::unique_lock<std::mutex>& lock, Done done) {
    changed.wait(lock, [&] { return stop || done(); });
    return !stop;
  }
  void end_run() {
    {
      const std::lock_guard lock(m);
      stop = true;
    }
    changed.notify_all();
  }
  // Returns chunk k, not yet written, made if no stage has reached it yet; the lock held.
  chunk_work& chunk(std::size_t k) {
    if (!chunks[k]) chunks[k] = std::make_unique<chunk_work>(bounds[k]);
    return *chunks[k];
  }

  // Takes the next file of chunk c to read; returns its index, or the count when none is left.
  // The lock held. A taken file keeps the chunk alive: it is all read only once that ends.
  std::size_t take_file(chunk_work& c) { return c.claimed < c.count() ? c.claimed++ : c.count(); }

  // Replaces the records of `r`, read from `path`, by their samples interpolated o.oversample
  // times as finely, or by the error that they are too long for it.
  void interpolate(records::read_result& r, const std::string& path) const {
    for (records::record& rec : r.records) {
      std::vector<double> finer = records::oversample(rec.acc, o.oversample);
      if (finer.empty()) {
        r = {{},
             records::read_error{path, 0,
                                 "too long to oversample by " + std::to_string(o.oversample) +
                                     ": at most " + std::to_string(records::max_oversampled) +
                                     " samples after it"}};
        return;
      }
      rec.acc = std::move(finer);
      rec.dt /= o.oversample;
    }
  }

  // Keeps for the writer the note that periods below 10 dt of file k of chunk c miss the peaks
  // between samples, if it is the chunk's first; the writer says it once a run. The lock held.
  void note_short_periods(chunk_work& c, std::size_t k) const {
    if (!c.short_note.empty()) return;
    for (const records::record& rec : c.read[k].records) {
      if (!(shortest_period < 10 * rec.dt)) continue;
      char ten_dt[32];
      std::snprintf(ten_dt, sizeof ten_dt, "%.6g", 10 * rec.dt);
      c.short_note =
          said(std::string("periods below 10 dt (") + ten_dt + " s for " + o.files[c.first + k] +
               "): peaks between samples are missed; see --oversample");
      c.short_note_at = c.said.size();
      return;
    }
  }

  // Reads file k of chunk c, taken, into `buffer`, and checks the files read so far in order.
  void read_file(chunk_work& c, std::size_t k, records::file_buffer& buffer) {
    records::read_result r = records::read_file(
        o.files[c.first + k], o.format, o.dt, buffer, o.in_unit,
        o.mode == engine::precision::single ? records::precision::single
                                            : records::precision::double_precision);
    if (o.oversample > 1 && !r.error) interpolate(r, o.files[c.first + k]);
    {
      const std::lock_guard lock(m);
      c.read[k] = std::move(r);
      c.file_read[k] = 1;
      while (c.checked < c.count() && c.file_read[c.checked] != 0) {
        note_short_periods(c, c.checked);
        check_file(o, out, c, c.checked++);
      }
      if (c.checked == c.count() && !c.all_read) {
        check_pairs(o, paired, c);
        c.all_read = true;
      }
    }
    changed.notify_all();
  }
};

// The writer's side: lines composed into one buffer, written in steps, and the messages said.
class writer {
 public:
  writer(const options& o, const column_set& cols, output_file& out, std::string header_text,
         const progress_bar& bar, std::size_t first_file, std::size_t batch, hand_over& h)
      : o_(o),
        cols_(cols),
        out_(out),
        header_(std::move(header_text)),
        bar_(bar),
        first_file_(first_file),
        batch_(batch),
        h_(h),
        single_(o.mode == engine::precision::single),
        // Standard output gets a chunk only once it is computed, as no file is there to discard.
        progressive_(!o.output.empty() || !o.output_dir.empty()) {}

  // Says the messages of chunk k and writes its lines once the sweep has reached it; returns
  // false when the run must end, the failure said.
  bool write_chunk(std::size_t k) {
    chunk_work* at = nullptr;
    {
      std::unique_lock lock(h_.m);
      if (!h_.wait(lock, [&] { return h_.chunks[k] && h_.chunks[k]->all_read; })) return false;
      at = h_.chunks[k].get();
    }
    chunk_work& c = *at;
    for (std::size_t i = 0; i <= c.said.size(); ++i) {
      if (i == c.short_note_at && !c.short_note.empty() && !short_noted_) {
        standard_error().say(c.short_note);
        short_noted_ = true;
      }
      if (i < c.said.size()) standard_error().say(c.said[i]);
    }
    if (o_.strict && c.failed) {
      say(strict_end(o_));
      return false;
    }
    std::size_t r = 0;
    for (std::size_t file = 0; file < c.count(); ++file) {
      for (; r < c.ready.size() && c.ready[r].file == file; ++r) {
        const std::size_t b = r / batch_;
        const engine::table* t = nullptr;
        if (!wait_for(c, [&] { return c.batches_done > b; })) return false;
        {
          const std::lock_guard lock(h_.m);
          // The call before is composed: its memory goes back.
          if (b > 0 && r % batch_ == 0) c.tables[b - 1] = engine::table{};
          t = &c.tables[b];
        }
        take_header();
        append_record(lines_, o_, cols_, *t, static_cast<int>(r - b * batch_), c.ready[r].rec->name,
                      c.ready[r].scale, single_);
        if (!write_some(c)) return false;
      }
      for (std::size_t p = 0; p < c.pair_inputs.size(); ++p) {
        if (c.pair_after[p] != file) continue;
        if (!wait_for(c, [&] { return c.computed; })) return false;
        append_pair(lines_, o_, cols_, c.rotd, static_cast<int>(p), c.pair_names[p],
                    c.pair_scale[p], single_);
        if (!write_some(c)) return false;
      }
    }
    if (!wait_for(c, [&] { return c.computed; })) return false;
    take_header();
    if (!write_out(c)) return false;
    bar_.show(c.last - first_file_);
    std::unique_ptr<chunk_work> done;
    {
      const std::lock_guard lock(h_.m);
      done = std::move(h_.chunks[k]);
      ++h_.written;
    }
    h_.changed.notify_all();
    return true;
  }

  // Writes the header if no chunk did; returns false on a failure, said.
  bool finish() {
    take_header();
    return flush();
  }

 private:
  // Waits for `done()` of chunk c; returns false, with the sweep's failure said, when it failed
  // or the run ended.
  template <class Done>
  bool wait_for(chunk_work& c, Done done) {
    std::unique_lock lock(h_.m);
    if (!h_.wait(lock, [&] { return done() || !c.error.empty(); })) return false;
    if (c.error.empty()) return true;
    say(c.error);
    return false;
  }

  void take_header() {
    if (header_.empty()) return;
    lines_.append(header_);
    header_.clear();
  }

  // Writes what is gathered once it is a step's worth, to a file.
  bool write_some(chunk_work& c) {
    if (!progressive_ || lines_.size() < write_step) return true;
    return write_out(c);
  }

  bool write_out(chunk_work& c) {
    const std::string why = out_.write(lines_.text());
    lines_.clear();
    if (why.empty()) return true;
    // The sweep's failure in this chunk came first where the chunk was computed before it was
    // written.
    if (!wait_for(c, [&] { return c.computed; })) return false;
    say(why);
    return false;
  }

  bool flush() {
    const std::string why = out_.write(lines_.text());
    lines_.clear();
    if (!why.empty()) say(why);
    return why.empty();
  }

  const options& o_;
  const column_set& cols_;
  output_file& out_;
  std::string header_;  // until written
  const progress_bar& bar_;
  std::size_t first_file_;
  std::size_t batch_;
  hand_over& h_;
  bool single_;
  bool progressive_;
  bool short_noted_ = false;  // the note on periods below 10 dt is said
  line_buffer lines_;
};

// The sweep's side: each chunk's records computed call by call as the readers check them, then
// its pairs; while the records of a call are not all read, the sweep's threads read them.
class sweeper {
 public:
  sweeper(const options& o, int threads, std::size_t batch, hand_over& h)
      : o_(o),
        threads_(threads),
        batch_(batch),
        h_(h),
        buffers_(static_cast<std::size_t>(threads)) {}

  // Computes chunk k; returns false when the sweep failed (the error kept in the chunk for the
  // writer) or the run ended.
  bool compute_chunk(std::size_t k) {
    chunk_work* at = nullptr;
    {
      // The writer at most one chunk behind: chunk k - 1 in its hands, k here.
      std::unique_lock lock(h_.m);
      if (!h_.wait(lock, [&] { return h_.written + 1 >= k; })) return false;
      h_.sweep = k;
      at = &h_.chunk(k);
    }
    h_.changed.notify_all();
    chunk_work& c = *at;
    std::string error;
    for (std::size_t b = 0; error.empty(); ++b) {
      std::vector<engine::record> inputs;
      if (!take_records(c, b * batch_, (b + 1) * batch_, inputs)) return false;
      if (inputs.empty()) break;
      engine::request req;
      req.records = inputs;
      req.periods = o_.periods;
      req.dampings = o_.dampings;
      req.mode = o_.mode;
      req.initial = o_.initial;
      req.tail = o_.tail;
      req.threads = threads_;
      engine::result res = engine::compute(req);
      if (!res.ok()) {
        error = res.error;
        break;
      }
      {
        const std::lock_guard lock(h_.m);
        c.tables.push_back(std::move(res.values));
        c.batches_done = b + 1;
      }
      h_.changed.notify_all();
    }
    engine::rotd_result rotd;
    if (error.empty() && !c.pair_inputs.empty()) {
      engine::rotd_request req;
      req.pairs = c.pair_inputs;
      req.periods = o_.periods;
      req.dampings = o_.dampings;
      req.percentiles = o_.rotd;
      req.mode = o_.mode;
      req.initial = o_.initial;
      req.tail = o_.tail;
      req.threads = threads_;
      rotd = engine::compute_rotd(req);
      if (!rotd.ok()) error = rotd.error;
    }
    if (error.empty()) {
      // The samples are done with; the writer needs the names alone.
      for (records::read_result& r : c.read) {
        for (records::record& rec : r.records) std::vector<double>().swap(rec.acc);
      }
    } else {
      // All of the chunk is said before the failure, as when chunks were read whole.
      std::vector<engine::record> none;
      const std::size_t all = std::numeric_limits<std::size_t>::max();
      if (!take_records(c, all, all, none)) return false;
    }
    {
      const std::lock_guard lock(h_.m);
      failed_ = failed_ || c.failed;
      computed_ += c.ready.size();
      c.rotd = std::move(rotd.values);
      c.error = error;
      c.computed = true;
    }
    h_.changed.notify_all();
    return error.empty();
  }

  // Says whether some file or pair could not be computed.
  bool failed() const { return failed_; }

  // Returns the number of records computed.
  std::size_t computed() const { return computed_; }

 private:
  // Fills `inputs` with records [from, to) of the chunk, fewer at its end; reads what is missing
  // meanwhile. Returns false when the run ended.
  bool take_records(chunk_work& c, std::size_t from, std::size_t to,
                    std::vector<engine::record>& inputs) {
    for (;;) {
      {
        std::unique_lock lock(h_.m);
        if (h_.stop) return false;
        if (c.ready.size() >= to || c.all_read) {
          for (std::size_t r = from; r < std::min(to, c.ready.size()); ++r) {
            const prepared& p = c.ready[r];
            engine::record e;
            e.nn = static_cast<int>(p.rec->acc.size());
            e.dt = p.rec->dt;
            // The single rule rounds the samples to single itself, as the table read would.
            e.ddy_double = p.rec->acc.data();
            inputs.push_back(e);
          }
          return true;
        }
        if (c.claimed == c.count()) {
          // Every file is being read: wait for those this call needs.
          h_.changed.wait(lock);
          continue;
        }
      }
      // Read on every thread until the call's records are checked or the files are all taken.
      base::run_parallel(threads_, [&](int share) {
        records::file_buffer& buffer = buffers_[static_cast<std::size_t>(share)];
        for (;;) {
          std::size_t file;
          {
            const std::lock_guard lock(h_.m);
            if (h_.stop || c.ready.size() >= to) return;
            file = h_.take_file(c);
          }
          if (file == c.count()) return;
          h_.read_file(c, file, buffer);
        }
      });
    }
  }

  const options& o_;
  int threads_;
  std::size_t batch_;
  hand_over& h_;
  std::vector<records::file_buffer> buffers_;  // one per share of run_parallel
  bool failed_ = false;
  std::size_t computed_ = 0;
};

// Reads files on a thread of its own: those of the chunk after the sweep's at most, so that
// memory follows the chunk.
void read_ahead(hand_over& h) {
  records::file_buffer buffer;
  for (;;) {
    chunk_work* c = nullptr;
    std::size_t file = 0;
    {
      std::unique_lock lock(h.m);
      if (!h.wait(lock, [&] { return h.reading == h.chunks.size() || h.reading <= h.sweep + 1; }))
        return;
      // The sweep may have read and the writer written chunks meanwhile.
      h.reading = std::max(h.reading, h.written);
      if (h.reading == h.chunks.size()) return;
      c = &h.chunk(h.reading);
      file = h.take_file(*c);
      if (file == c->count()) {
        ++h.reading;
        continue;
      }
    }
    h.read_file(*c, file, buffer);
  }
}

}  // namespace

int run(const options& o) {
  const bool single = o.mode == engine::precision::single;
  const int threads = o.jobs > 0 ? o.jobs : base::processors_available();
  bool failed = false;
  std::size_t computed = 0;
  const unit_plan units_of_run = plan_units(o, threads);
  if (!units_of_run.refusal.empty()) {
    say(units_of_run.refusal);
    return 2;
  }
  if (units_of_run.unknown) say(unknown_unit_note());
  const column_set cols = columns_of(o, single, units_of_run.out);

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
  if (o.strict && failed) {
    say(strict_end(o));
    return 1;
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

  const progress_bar bar(o.progress, mine.last_file - mine.first_file);
  const auto bounds = chunks_of(ranges, chunk_files(threads));
  const std::size_t batch = batch_records(threads);
  hand_over h(o, paired, bounds, units_of_run.out);
  writer w(o, cols, out, header(o, cols, single), bar, mine.first_file, batch, h);
  sweeper s(o, threads, batch, h);

  // Readers ahead and the writer behind on threads of their own, unless the run has one thread.
  std::optional<std::thread> writing;
  std::vector<std::thread> readers;
  bool writer_ok = true;
  if (threads > 1 && !bounds.empty()) {
    writing = base::start_thread([&] {
      // A write to a closed pipe or past the file size limit ends the run by its signal, as it
      // did from the calling thread.
      sigset_t raised_by_writes;
      sigemptyset(&raised_by_writes);
      sigaddset(&raised_by_writes, SIGPIPE);
      sigaddset(&raised_by_writes, SIGXFSZ);
      pthread_sigmask(SIG_UNBLOCK, &raised_by_writes, nullptr);
      for (std::size_t k = 0; k < bounds.size(); ++k) {
        if (!w.write_chunk(k)) {
          writer_ok = false;
          h.end_run();
          return;
        }
      }
    });
    for (int i = 0; writing && i < (threads >= 4 ? 2 : 1); ++i) {
      if (std::optional<std::thread> t = base::start_thread([&] { read_ahead(h); }))
        readers.push_back(std::move(*t));
    }
  }
  const bool staged = writing.has_value();

  bool ok = true;
  for (std::size_t k = 0; k < bounds.size() && ok; ++k) {
    ok = s.compute_chunk(k);
    if (!staged) ok = w.write_chunk(k) && ok;
  }
  if (staged) {
    writing->join();
    // A run that ended early leaves the readers waiting.
    h.end_run();
    for (std::thread& t : readers) t.join();
    ok = ok && writer_ok;
  }
  if (!ok) return 1;
  failed = failed || s.failed();
  computed = s.computed();

  // A shard always leaves its part, even of its header alone, so that the merge is complete.
  if (o.shard >= 0) {
    if (!w.finish()) return 1;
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
