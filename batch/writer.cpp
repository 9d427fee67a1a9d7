// The writing stage of spectra-batch.
#include "batch/writer.h"

#include <memory>
#include <mutex>

namespace spectra::batch {

namespace {

// Bytes of lines gathered before they go to an output file.
constexpr std::size_t write_step = std::size_t{1} << 20;

}  // namespace

// Returns what --strict says when an input failed.
std::string strict_end(const options& o) {
  return o.output.empty() && o.output_dir.empty()
             ? "--strict: an input failed: the run ends there"
             : "--strict: an input failed: the output is not written";
}

bool writer::write_chunk(std::size_t k) {
  chunk_work* at = nullptr;
  {
    std::unique_lock lock(h_.m);
    // A chunk is taken only once all its files are checked, so its messages are final and are all
    // said before any of its lines.
    if (!h_.wait(lock, [&] { return h_.chunks[k] && h_.chunks[k]->all_read; })) return false;
    at = h_.chunks[k].get();
  }
  chunk_work& c = *at;
  // The loop runs one past the last message, so a note placed after every message is still said;
  // short_noted_ keeps it to one for the whole run.
  for (std::size_t i = 0; i <= c.messages.size(); ++i) {
    if (i == c.short_note_at && !c.short_note.empty() && !short_noted_) {
      standard_error().say(c.short_note);
      short_noted_ = true;
    }
    if (i < c.messages.size()) standard_error().say(c.messages[i]);
  }
  // With --strict, a failed chunk stops the run before any of its lines go out.
  if (o_.strict && c.failed) {
    say(strict_end(o_));
    return false;
  }
  std::size_t r = 0;
  for (std::size_t file = 0; file < c.count(); ++file) {
    for (; r < c.ready.size() && c.ready[r].file == file; ++r) {
      // Records are grouped by call in ready order: with a batch of 64, record 130 is row 2 of
      // call 2's table.
      const std::size_t b = r / batch_;
      const engine::table* t = nullptr;
      std::string measures;
      if (!wait_for(c, [&] { return c.batches_done > b; })) return false;
      {
        const std::lock_guard lock(h_.m);
        // The call before is composed: its memory goes back.
        if (b > 0 && r % batch_ == 0) c.tables[b - 1] = engine::table{};
        t = &c.tables[b];
        if (r < c.record_measures.size()) measures = c.record_measures[r];
      }
      take_header();
      append_record(lines_, o_, cols_, *t, static_cast<int>(r - b * batch_), c.ready[r].rec->name,
                    c.ready[r].scale, single_, measures);
      if (!write_some(c)) return false;
    }
    for (std::size_t p = 0; p < c.pair_inputs.size(); ++p) {
      if (c.pair_after[p] != file) continue;
      // Pair rows come from the rotd table, which is filled only when the whole chunk is computed.
      if (!wait_for(c, [&] { return c.computed; })) return false;
      append_pair(lines_, o_, cols_, c.rotd, static_cast<int>(p), c.pair_names[p], c.pair_scale[p],
                  single_, p < c.pair_measures.size() ? &c.pair_measures[p] : nullptr);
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
    // The chunk is freed when `done` goes out of scope, outside the lock; the higher count lets
    // the sweep move on to the next chunk.
    done = std::move(h_.chunks[k]);
    ++h_.written;
  }
  h_.changed.notify_all();
  return true;
}

bool writer::write_some(chunk_work& c) {
  // Outside progressive mode, lines gather until the chunk's end; otherwise they go out in steps
  // of at least 1 MiB.
  if (!progressive_ || lines_.size() < write_step) return true;
  return write_out(c);
}

bool writer::write_out(chunk_work& c) {
  const std::string why = out_.write(lines_.text());
  // The lines are dropped whether or not the write succeeded.
  lines_.clear();
  if (why.empty()) return true;
  // The sweep's failure in this chunk came first where the chunk was computed before it was
  // written.
  if (!wait_for(c, [&] { return c.computed; })) return false;
  say(why);
  return false;
}

bool writer::flush() {
  const std::string why = out_.write(lines_.text());
  lines_.clear();
  // Unlike write_out, this call waits for no chunk and says its own failure.
  if (!why.empty()) say(why);
  return why.empty();
}

}  // namespace spectra::batch
