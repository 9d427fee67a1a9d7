// The run of spectra-batch. Three stages go at once over chunks of files: readers read and check
// the files of chunks k and k + 1 while the sweep computes the records of chunk k, call by call on
// every thread as they are checked, and a writer turns chunk k - 1 into lines. The writer says
// each chunk's messages before its lines, so that standard error reads as if the chunks went one
// after another.
#include "batch/run.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "base/sys.h"
#include "batch/console.h"
#include "batch/lines.h"
#include "batch/measures.h"
#include "batch/output.h"
#include "batch/pairs.h"
#include "batch/reader.h"
#include "batch/shards.h"
#include "batch/stages.h"
#include "batch/sweeper.h"
#include "batch/units.h"
#include "batch/writer.h"

namespace spectra::batch {

namespace {

// Files read, computed and written together: enough for every thread to have work (a call takes
// a few of them), few enough that memory follows the largest record and the threads, not the
// number of files: the samples of one chunk are read while another's are computed, and every
// page that a chunk's samples take new costs a fault. The chunks also order standard error: a
// chunk's messages come before its lines.
std::size_t chunk_files(int threads) { return static_cast<std::size_t>(std::max(64, 8 * threads)); }

// Commits the run's outputs together: the spectra, and the measures' and spectra's own files.
std::string commit_outputs(const std::vector<output_file*>& f) {
  switch (f.size()) {
    case 1:
      return base::commit_together({f[0]});
    case 2:
      return base::commit_together({f[0], f[1]});
    default:
      return base::commit_together({f[0], f[1], f[2]});
  }
}

// Records of a chunk computed in one call: the writer takes each call's lines as it ends, so that
// little is left to write once the sweep is over. A call needs only enough oscillators for every
// thread to take 16 of the engine's units of 32 periods: a long grid then lets the writer compose
// one call's lines while the next is computed, instead of all of them after one long call.
std::size_t batch_records(int threads, const options& o) {
  const std::size_t most = static_cast<std::size_t>(std::max(16, 8 * threads));
  const std::size_t oscillators = std::max<std::size_t>(o.periods.size() * o.dampings.size(), 1);
  const std::size_t wanted = static_cast<std::size_t>(threads) * 16 * 32;
  return std::clamp<std::size_t>((wanted + oscillators - 1) / oscillators, 1, most);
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

}  // namespace

int run(const options& o) {
  if (!o.histories.empty()) return run_histories(o);
  const bool single = o.mode == engine::precision::single;
  const int threads = o.jobs > 0 ? o.jobs : base::processors_available();
  bool failed = false;
  std::size_t computed = 0;
  const unit_plan units_of_run = plan_units(o, threads);
  if (!units_of_run.refusal.empty()) {
    say(units_of_run.refusal);
    return 2;
  }
  if (const std::string why = measures_refusal_of_run(o, units_of_run.unknown); !why.empty()) {
    say(why);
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
  const std::size_t batch = batch_records(threads, o);
  stages h(o, paired, bounds, units_of_run.out);
  std::optional<measurer> measures;
  std::string head = header(o, cols, single);
  if (has_measures(o)) {
    measures.emplace(o, units_of_run.out, threads, h.m);
    if (const std::string why = measures->open(); !why.empty()) {
      say(why);
      return 1;
    }
    // The measures' columns after the spectra of the wide rows.
    head.pop_back();
    head += measures->wide_columns() + "\n";
  }
  writer w(o, cols, out, head, bar, mine.first_file, batch, h);
  sweeper s(o, threads, batch, h);
  if (measures) s.set_measures(&*measures);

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

  // A shard always leaves its part, even of its header alone, so that the merge is complete. Its
  // side file goes first, and again if the part fails: no part is left without one.
  if (o.shard >= 0) {
    if (!w.finish()) return 1;
    const bool side = !o.output_dir.empty();
    if (side) {
      if (const std::string why = write_side_file(o, output_path); !why.empty()) {
        say(why);
        return 1;
      }
    }
    if (const std::string why = out.commit(); !why.empty()) {
      say(why);
      if (side) base::sys::unlink(side_file_path(output_path).c_str());
      return 1;
    }
    return failed ? 1 : 0;
  }
  if (computed == 0) {
    say(std::string("no record could be computed") +
        (o.output.empty() ? "" : "; the output was not written"));
    return 1;
  }
  // The spectra and the measures' own files are committed together: all new, or all as they were.
  std::vector<output_file*> files{&out};
  if (measures) {
    if (const std::string why = measures->finish(files); !why.empty()) {
      say(why);
      return 1;
    }
  }
  if (const std::string why = commit_outputs(files); !why.empty()) {
    say(why);
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace spectra::batch
