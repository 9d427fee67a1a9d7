// The writing stage of spectra-batch: each chunk's messages said, then its lines composed into one
// buffer and written in steps, chunk after chunk in list order.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "batch/console.h"
#include "batch/lines.h"
#include "batch/options.h"
#include "batch/output.h"
#include "batch/stages.h"

namespace spectra::batch {

// Returns what --strict says when an input failed.
std::string strict_end(const options& o);

// The writer's side of the run.
class writer {
 public:
  writer(const options& o, const column_set& cols, output_file& out, std::string header_text,
         const progress_bar& bar, std::size_t first_file, std::size_t batch, stages& h)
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
  bool write_chunk(std::size_t k);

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
  bool write_some(chunk_work& c);
  // Writes what is gathered; returns false on a failure, said after any of the sweep in chunk c.
  bool write_out(chunk_work& c);
  // Writes what is gathered; returns false on a failure, said.
  bool flush();

  const options& o_;
  const column_set& cols_;
  output_file& out_;
  std::string header_;  // until written
  const progress_bar& bar_;
  std::size_t first_file_;
  std::size_t batch_;
  stages& h_;
  bool single_;
  bool progressive_;
  bool short_noted_ = false;  // the note on periods below 10 dt is said
  line_buffer lines_;
};

}  // namespace spectra::batch
