// The computing stage of spectra-batch.
#include "batch/sweeper.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

#include "base/parallel.h"
#include "batch/reader.h"
#include "engine/rotd.h"

namespace spectra::batch {

namespace {

// Sets what a call of the engine, for records or for pairs, takes from the options of the run.
template <class Request>
void set_run_settings(Request& req, const options& o, int threads) {
  req.periods = o.periods;
  req.dampings = o.dampings;
  req.mode = o.mode;
  req.initial = o.initial;
  req.tail = o.tail;
  req.threads = threads;
}

}  // namespace

bool sweeper::compute_chunk(std::size_t k) {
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
    set_run_settings(req, o_, threads_);
    req.plan = &plan_;
    engine::result res = engine::compute(req);
    if (!res.ok()) {
      error = res.error;
      break;
    }
    if (measures_ != nullptr) {
      error = measures_->records(c, b * batch_, inputs);
      if (!error.empty()) break;
    }
    // Without pairs or measures, which take samples at the chunk's end, a call's samples are done
    // with: the next files read take their memory, not fresh pages.
    if (measures_ == nullptr && o_.rotd.empty()) {
      for (std::size_t r = b * batch_; r < b * batch_ + inputs.size(); ++r) release_samples(c, r);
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
    req.percentiles = o_.rotd;
    set_run_settings(req, o_, threads_);
    req.plan = &plan_;
    rotd = measures_ != nullptr ? measures_->pairs(c, req) : engine::compute_rotd(req);
    if (!rotd.ok()) error = rotd.error;
  }
  // Fourier spectra and the measures' own lines while the samples are there.
  if (error.empty() && measures_ != nullptr) error = measures_->finish_chunk(c);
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

void sweeper::release_samples(chunk_work& c, std::size_t r) {
  std::vector<double> samples;
  {
    // The readers may still add to the chunk.
    const std::lock_guard lock(h_.m);
    const checked_record& p = c.ready[r];
    for (records::record& rec : c.read[p.file].records) {
      if (&rec == p.rec) samples.swap(rec.acc);
    }
  }
}

bool sweeper::take_records(chunk_work& c, std::size_t from, std::size_t to,
                           std::vector<engine::record>& inputs) {
  for (;;) {
    {
      std::unique_lock lock(h_.m);
      if (h_.stop) return false;
      if (c.ready.size() >= to || c.all_read) {
        for (std::size_t r = from; r < std::min(to, c.ready.size()); ++r) {
          const checked_record& p = c.ready[r];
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
        read_file(h_, c, file, buffer);
      }
    });
  }
}

}  // namespace spectra::batch
