// The measures stage of spectra-batch: ground-motion measures of each record and pair, their
// Fourier spectra, and the response histories of one record.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/units.h"
#include "batch/options.h"
#include "batch/output.h"
#include "batch/stages.h"
#include "engine/engine.h"
#include "engine/rotd.h"
#include "records/record.h"

namespace spectra::batch {

// Returns the help of --measures: every name with its definition and source.
std::string measures_help();

// Checks and takes the options of measures, spectra and histories into `o`, whose other options
// are taken; returns why they are wrong, or an empty text.
std::string measure_options(options& o, const std::string& measures,
                            const std::string& measures_output, const std::string& fas_frequencies,
                            std::optional<double> ko_bandwidth, const std::string& fas_output,
                            const std::string& histories,
                            std::string (*file_text)(const std::string& path, std::string& error));

// Says whether the run of `o` computes measures or Fourier spectra.
inline bool has_measures(const options& o) {
  return !o.measures.empty() || !o.pair_measures.empty() || !o.fas_frequencies.empty();
}

// Returns the run's refusal (status 2) before anything is read: measures that need the unit of
// records whose unit is unknown. Empty when none.
std::string measures_refusal_of_run(const options& o, bool unit_unknown);

// Adds to `messages` what the measures of `rec` leave out: durations of a record of zeros or of
// one sample, Fourier amplitudes above its Nyquist frequency.
void note_measures(const options& o, const records::record& rec,
                   std::vector<std::string>& messages);

// The measures of a run: computed by the sweep as each call of records and each chunk's pairs
// are done, kept in the chunk for the wide lines, and written to their own files chunk by chunk.
class measurer {
 public:
  // `chunks_lock` guards the chunks' shared parts, as the stages' mutex does.
  measurer(const options& o, std::optional<base::unit> out, int threads, std::mutex& chunks_lock);

  // Opens the output files; returns what went wrong, or an empty text.
  std::string open();

  // Returns the names of the columns that --layout wide adds after the spectra, each after a
  // comma; empty when the measures go to their own file.
  std::string wide_columns() const;

  // Computes the measures of records [first, first + inputs.size()) of chunk c; returns the
  // engine's error, or an empty text.
  std::string records(chunk_work& c, std::size_t first, const std::vector<engine::record>& inputs);

  // Computes RotDnn of the chunk's pairs as `req` asks, with GMRotD50 / GMRotI50 where asked from
  // the same oscillators, and the pairs' measures.
  engine::rotd_result pairs(chunk_work& c, const engine::rotd_request& req);

  // Computes the chunk's Fourier spectra and writes its lines to the measures' own files, while
  // its samples are there; returns what went wrong, or an empty text.
  std::string finish_chunk(chunk_work& c);

  // Writes the headers of files no chunk reached and adds the files to `files`, to be committed
  // with the run's other outputs; returns what went wrong.
  std::string finish(std::vector<output_file*>& files);

 private:
  std::string write(output_file& file, bool& headed, const std::string& header,
                    const std::string& text);

  const options& o_;
  std::optional<base::unit> out_;
  int threads_;
  std::mutex& m_;
  bool wide_;  // the measures go with the spectra in the wide rows
  output_file measures_file_, fas_file_;
  bool measures_headed_ = false, fas_headed_ = false;
  std::vector<std::string> record_columns_, pair_columns_;  // with their units
  std::string fas_name_, eas_name_;
};

// Runs --histories: the response histories of the one record of o.files; returns the status.
int run_histories(const options& o);

}  // namespace spectra::batch
