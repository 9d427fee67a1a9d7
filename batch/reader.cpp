// The reading stage of spectra-batch.
#include "batch/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/console.h"
#include "batch/measures.h"
#include "batch/output.h"
#include "batch/units.h"
#include "records/oversample.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

// Checks the records of file k, which has been read, and their units against the run's `out`.
void check_file(const options& o, std::optional<base::unit> out, chunk_work& c, std::size_t k) {
  const records::read_result& r = c.read[k];
  for (const std::string& note : r.notes) c.messages.push_back(message_line(note));
  if (r.error) {
    c.messages.push_back(message_line(*r.error));
    c.failed = true;
    return;
  }
  for (const records::record& rec : r.records) {
    const std::optional<base::unit> in = unit_of(rec, o);
    if (&rec == &r.records.front()) {
      if (const std::optional<std::string> note = overridden_note(rec, o))
        c.messages.push_back(message_line(*note));
    }
    if (in.has_value() != out.has_value()) {
      // The file changed since the run settled its units.
      c.messages.push_back(
          message_line(rec.name + (in ? ": in " + std::string(base::unit_name(*in)) +
                                            ", where the other records' unit is unknown"
                                      : ": its unit is unknown: give it with -u IN")));
      c.failed = true;
      continue;
    }
    if (rec.acc.empty() || !std::isfinite(rec.dt) || rec.dt <= 0) {
      c.messages.push_back(message_line(
          rec.name + (rec.acc.empty() ? ": no samples" : ": no sampling interval above 0 s")));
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
      c.messages.push_back(
          message_line(what + (std::isfinite(*bad) ? ", is out of range for single precision"
                                                   : ", is not a finite number")));
      c.failed = true;
      continue;
    }
    if (has_measures(o)) note_measures(o, rec, c.messages);
    c.ready.push_back({&rec, k, in ? base::conversion(*in, *out) : base::factors{}});
  }
}

// Adds the pair of records a and b, which the chunk's file kb ends, named `name`, or says why it
// cannot be computed.
void add_pair(chunk_work& c, const std::string& name, const checked_record& a,
              const checked_record& b, std::size_t kb) {
  if (a.rec->dt != b.rec->dt) {
    std::string what = name + ": the components differ in their sampling interval (";
    append_number(what, a.rec->dt, false);
    what += " s and ";
    append_number(what, b.rec->dt, false);
    c.messages.push_back(message_line(what + " s)"));
    c.failed = true;
    return;
  }
  if (a.scale.acceleration != b.scale.acceleration) {
    c.messages.push_back(message_line(name + ": the components differ in their unit"));
    c.failed = true;
    return;
  }
  if (a.rec->acc.size() != b.rec->acc.size()) {
    const std::size_t longer = std::max(a.rec->acc.size(), b.rec->acc.size());
    const std::size_t shorter = std::min(a.rec->acc.size(), b.rec->acc.size());
    c.messages.push_back(message_line(name + ": the shorter component is padded with " +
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

// Pairs the two horizontal records of the chunk's file k, whose format holds the components of
// one motion; a vertical one is left out with a note. A file of one record says `name_said`, what
// its name gave, instead (an error when `error`).
void pair_within(const options& o, chunk_work& c, std::size_t k, const std::string& name_said = {},
                 bool error = true) {
  const std::string& path = o.files[c.first + k];
  if (c.read[k].error) {
    c.messages.push_back(message_line(path + ": no pair, as it could not be read"));
    c.failed = true;
    return;
  }
  if (c.read[k].records.size() == 1 && !name_said.empty()) {
    c.messages.push_back(message_line(name_said));
    c.failed = c.failed || error;
    return;
  }
  std::vector<const checked_record*> horizontal;
  for (const checked_record& r : c.ready) {
    if (r.file != k) continue;
    if (r.rec->direction == records::component::horizontal) horizontal.push_back(&r);
    if (r.rec->direction == records::component::vertical) {
      c.messages.push_back(message_line(r.rec->name + ": a vertical component ('" + r.rec->channel +
                                        "'), left out of the pairs"));
    }
  }
  if (horizontal.size() != 2) {
    c.messages.push_back(message_line(path + ": " + std::to_string(horizontal.size()) +
                                      " horizontal components; a pair needs two"));
    c.failed = true;
    return;
  }
  add_pair(c, horizontal[0]->rec->name + "+" + horizontal[1]->rec->name, *horizontal[0],
           *horizontal[1], k);
}

// Says whether the chunk's file k holds several records that know their direction.
bool has_components(const chunk_work& c, std::size_t k) {
  const std::vector<records::record>& r = c.read[k].records;
  return r.size() > 1 && std::any_of(r.begin(), r.end(), [](const records::record& rec) {
           return rec.direction != records::component::unknown;
         });
}

// Returns the labels of the records of `r`, read from `path`, at most eight: "A, B and 3 more".
std::string labels_of(const records::read_result& r, const std::string& path) {
  constexpr std::size_t shown = 8;
  std::string text;
  std::size_t n = 0;
  for (const records::record& rec : r.records) {
    if (rec.name.size() <= path.size() + 1) continue;
    if (n++ < shown) text += (n == 1 ? "" : ", ") + rec.name.substr(path.size() + 1);
  }
  if (n > shown) text += " and " + std::to_string(n - shown) + " more";
  return text;
}

// What a pair's component came to: its record; or that its record could not be read; or neither,
// what is wrong said.
struct member_found {
  const checked_record* ready = nullptr;
  bool unread = false;
};

// Finds the record of the chunk's file k that a pair names by `label` (empty: the file's one
// record), or says what is wrong with the --pair `given`.
member_found find_member(const options& o, chunk_work& c, std::size_t k, const std::string& label,
                         const std::string& given) {
  const std::string& path = o.files[c.first + k];
  const records::read_result& r = c.read[k];
  const records::record* rec = nullptr;
  if (label.empty()) {
    if (r.records.size() == 1) {
      rec = &r.records.front();
    } else {
      c.messages.push_back(message_line(
          "--pair " + given + ": " + path + " holds " + std::to_string(r.records.size()) +
          " records: name one as " + path + "#LABEL; its labels: " + labels_of(r, path)));
      return {};
    }
  } else {
    const std::string name = path + "#" + label;
    for (const records::record& x : r.records) {
      if (x.name == name) rec = &x;
    }
    if (rec == nullptr) {
      c.messages.push_back(message_line("--pair " + given + ": " + path +
                                        " has no record labelled '" + label + "'" +
                                        (r.records.size() == 1 && r.records.front().name == path
                                             ? ": it holds one record, named " + path
                                             : "; its labels: " + labels_of(r, path))));
      return {};
    }
  }
  for (const checked_record& x : c.ready) {
    if (x.rec == rec) return {&x, false};
  }
  return {nullptr, true};
}

// Finds the chunk's pairs and what is to be said about those that cannot be computed, once every
// file is checked.
void check_pairs(const options& o, const pairing& paired, chunk_work& c) {
  for (const file_pair& p : paired.pairs) {
    if (p.first < c.first || p.second >= c.last) continue;
    const std::size_t ka = p.first - c.first, kb = p.second - c.first;
    const auto member_name = [&](std::size_t file, const std::string& label) {
      return label.empty() ? o.files[file] : o.files[file] + "#" + label;
    };
    const std::string name =
        member_name(p.first, p.first_label) + "+" + member_name(p.second, p.second_label);
    if (c.read[ka].error || c.read[kb].error) {
      c.messages.push_back(message_line(name + ": no pair, as a component could not be read"));
      c.failed = true;
      continue;
    }
    // Two files of several components each, whose names paired them by chance (CE89146 and
    // CE89056 read as azimuths 90 degrees apart), pair their own records instead.
    if (p.first_label.empty() && p.second_label.empty() && has_components(c, ka) &&
        has_components(c, kb)) {
      pair_within(o, c, ka);
      pair_within(o, c, kb);
      continue;
    }
    if (p.given.empty() && (c.read[ka].records.size() != 1 || c.read[kb].records.size() != 1)) {
      c.messages.push_back(message_line(name + ": a pair needs one record in each file"));
      c.failed = true;
      continue;
    }
    const member_found a = find_member(o, c, ka, p.first_label, p.given);
    const member_found b = find_member(o, c, kb, p.second_label, p.given);
    if (a.ready == nullptr || b.ready == nullptr) {
      if (a.unread || b.unread) {
        c.messages.push_back(message_line(name + ": no pair, as a component could not be read"));
      }
      c.failed = true;
      continue;
    }
    add_pair(c, name, *a.ready, *b.ready, kb);
  }
  for (const pairing::within_file& w : paired.within) {
    if (w.file >= c.first && w.file < c.last) {
      pair_within(o, c, w.file - c.first, w.name_said, w.error);
    }
  }
}

// Replaces the records of `r`, read from `path`, by their samples interpolated o.oversample times
// as finely, or by the error that they are too long for it.
void interpolate(const options& o, records::read_result& r, const std::string& path) {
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
void note_short_periods(const stages& s, chunk_work& c, std::size_t k) {
  if (!c.short_note.empty()) return;
  for (const records::record& rec : c.read[k].records) {
    if (!(s.shortest_period < 10 * rec.dt)) continue;
    char ten_dt[32];
    std::snprintf(ten_dt, sizeof ten_dt, "%.6g", 10 * rec.dt);
    c.short_note = message_line(std::string("periods below 10 dt (") + ten_dt + " s for " +
                                s.o.files[c.first + k] +
                                "): peaks between samples are missed; see --oversample");
    c.short_note_at = c.messages.size();
    return;
  }
}

}  // namespace

pairing resolve_pairs(const options& o) {
  if (o.pairs_auto) {
    pairing found = pair_automatically(o.files);
    // A file the names could not pair, whose format holds the components of one motion, pairs
    // its own records instead.
    const auto own_components = [&](std::size_t file) {
      const records::unit_in_head head = records::read_unit_in_head(o.files[file], o.format);
      return head.format != nullptr && head.format->components;
    };
    for (auto* list : {&found.errors, &found.notes}) {
      const bool error = list == &found.errors;
      std::erase_if(*list, [&](const std::pair<std::size_t, std::string>& e) {
        if (!own_components(e.first)) return false;
        found.within.push_back({e.first, e.second, error});
        return true;
      });
    }
    std::sort(found.within.begin(), found.within.end(),
              [](const pairing::within_file& a, const pairing::within_file& b) {
                return a.file < b.file;
              });
    found.within.erase(std::unique(found.within.begin(), found.within.end(),
                                   [](const pairing::within_file& a,
                                      const pairing::within_file& b) { return a.file == b.file; }),
                       found.within.end());
    return found;
  }
  pairing out;
  for (const auto& [a, b] : o.pairs) {
    const auto index = [&](const pair_member& m) {
      return static_cast<std::size_t>(std::find(o.files.begin(), o.files.end(), m.file) -
                                      o.files.begin());
    };
    const std::size_t ia = index(a), ib = index(b);
    if (ia == ib && a.label == b.label) {
      out.errors.push_back({ia, a.name() + ": paired with itself"});
      continue;
    }
    // The file listed first gives x, as for two files; two records of one file stay in order.
    const std::string given = a.name() + "," + b.name();
    if (ia <= ib) {
      out.pairs.push_back({ia, ib, a.label, b.label, given});
    } else {
      out.pairs.push_back({ib, ia, b.label, a.label, given});
    }
  }
  // Stable: the pairs that end at one file keep the order given.
  std::stable_sort(out.pairs.begin(), out.pairs.end(),
                   [](const file_pair& x, const file_pair& y) { return x.second < y.second; });
  return out;
}

void read_file(stages& s, chunk_work& c, std::size_t k, records::file_buffer& buffer) {
  const options& o = s.o;
  // A table's rows are read on as many threads as the run may use: -j 1 reads on one.
  records::read_result r = records::read_file(
      o.files[c.first + k], o.format, buffer,
      {o.dt, o.in_unit,
       o.mode == engine::precision::single ? records::precision::single
                                           : records::precision::double_precision,
       o.jobs});
  if (o.oversample > 1 && !r.error) interpolate(o, r, o.files[c.first + k]);
  {
    const std::lock_guard lock(s.m);
    c.read[k] = std::move(r);
    c.file_read[k] = 1;
    while (c.checked < c.count() && c.file_read[c.checked] != 0) {
      note_short_periods(s, c, c.checked);
      check_file(o, s.out, c, c.checked++);
    }
    if (c.checked == c.count() && !c.all_read) {
      check_pairs(o, s.paired, c);
      c.all_read = true;
    }
  }
  s.changed.notify_all();
}

void read_ahead(stages& s) {
  records::file_buffer buffer;
  for (;;) {
    chunk_work* c = nullptr;
    std::size_t file = 0;
    {
      std::unique_lock lock(s.m);
      if (!s.wait(lock, [&] { return s.reading == s.chunks.size() || s.reading <= s.sweep + 1; }))
        return;
      // The sweep may have read and the writer written chunks meanwhile.
      s.reading = std::max(s.reading, s.written);
      if (s.reading == s.chunks.size()) return;
      c = &s.chunk(s.reading);
      file = s.take_file(*c);
      if (file == c->count()) {
        ++s.reading;
        continue;
      }
    }
    read_file(s, *c, file, buffer);
  }
}

}  // namespace spectra::batch
