// The computing stage of spectra-batch: each chunk's records computed call by call as the readers
// check them, then its pairs.
#pragma once

#include <cstddef>
#include <vector>

#include "batch/measures.h"
#include "batch/options.h"
#include "batch/stages.h"
#include "engine/engine.h"
#include "records/file.h"

namespace spectra::batch {

// The sweep's side of the run: while the records of a call are not all read, its threads read
// them.
class sweeper {
 public:
  sweeper(const options& o, int threads, std::size_t batch, stages& h)
      : o_(o),
        threads_(threads),
        batch_(batch),
        h_(h),
        buffers_(static_cast<std::size_t>(threads)) {}

  // Computes chunk k; returns false when the sweep failed (the error kept in the chunk for the
  // writer) or the run ended.
  bool compute_chunk(std::size_t k);

  // Computes the measures of `m` too, as each call and each chunk's pairs are done.
  void set_measures(measurer* m) { measures_ = m; }

  // Says whether some file or pair could not be computed.
  bool failed() const { return failed_; }

  // Returns the number of records computed.
  std::size_t computed() const { return computed_; }

 private:
  // Fills `inputs` with records [from, to) of the chunk, fewer at its end; reads what is missing
  // meanwhile. Returns false when the run ended.
  bool take_records(chunk_work& c, std::size_t from, std::size_t to,
                    std::vector<engine::record>& inputs);
  // Frees the samples of the chunk's ready record r; the writer needs its name alone.
  void release_samples(chunk_work& c, std::size_t r);

  const options& o_;
  int threads_;
  std::size_t batch_;
  stages& h_;
  std::vector<records::file_buffer> buffers_;  // one per share of run_parallel
  engine::coefficient_plan plan_;  // the run's coefficients, for every call and its pairs
  bool failed_ = false;
  std::size_t computed_ = 0;
  measurer* measures_ = nullptr;
};

}  // namespace spectra::batch
