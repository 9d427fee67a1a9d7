// What the stages of a spectra-batch run share: the chunks of files on their way through reading,
// computing and writing, one mutex over them all, and the end of the run.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/units.h"
#include "batch/options.h"
#include "batch/pairs.h"
#include "engine/engine.h"
#include "engine/rotd.h"
#include "records/read.h"

namespace spectra::batch {

// A record checked and ready to compute, with the file of its chunk that it came from and its
// units.
struct checked_record {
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
  std::size_t claimed = 0;            // files a thread has started reading
  std::vector<char> file_read;        // per file: its read has ended
  std::size_t checked = 0;            // files checked, in order
  std::deque<checked_record> ready;   // the records to compute, in file order
  std::vector<std::string> messages;  // its lines for standard error, in order
  // The note on periods below 10 dt for its first file that needs it, said before
  // messages[short_note_at] unless a chunk before said it.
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
  // --measures: the fields (",v,...") of each ready record, and of each pair per damping.
  std::vector<std::string> record_measures;
  std::vector<std::vector<std::string>> pair_measures;
  bool computed = false;  // every call done, or failed with `error`
  std::string error;

  explicit chunk_work(std::pair<std::size_t, std::size_t> files)
      : first(files.first),
        last(files.second),
        read(files.second - files.first),
        file_read(files.second - files.first, 0) {}
  std::size_t count() const { return last - first; }
};

// What the stages share: the chunks, where each stage is, and the end of the run. One mutex
// guards it all, and the chunks' shared parts.
struct stages {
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

  stages(const options& opts, const pairing& pairs,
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
};

}  // namespace spectra::batch
