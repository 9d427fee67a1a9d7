// The oscillator engine as a library: peak responses of damped oscillators for any records,
// periods and dampings, under the program's single-precision rule or in double precision.
#pragma once

#include <charconv>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/isa.h"
#include "response/modes.h"
#include "response/sweep.h"

namespace spectra::engine {

using response::precision;
using response::start;

// The periods a front end takes besides 0, in seconds. Below the shortest the oscillator follows
// the ground (Sa is the peak ground acceleration) while the single rule loses 2e-4 at 1e-6 s and
// omega squared overflows single from 3e-19 s and double from 5e-154 s (NaN spectra); above the
// longest nothing is physical, and the double coefficients lose digits from 3e8 s (1e-7 at 3e9 s,
// garbage from 1e12 s).
inline constexpr double shortest_period = 1e-4;
inline constexpr double longest_period = 1e4;
// The longest period under the single rule: its arithmetic is off against double by 6e-3 at 20 s
// on real records, 1 % at 30 s, 60 % at 100 s, 500-fold at 1000 s.
inline constexpr double single_longest_period = 20.0;

// Returns why `period` is outside the range above under `mode`, or an empty text. compute leaves
// the check to its callers: the kernels are tested on any period.
inline std::string period_out_of_range(double period, precision mode) {
  const bool single = mode == precision::single;
  const double longest = single ? single_longest_period : longest_period;
  // A NaN fails both tests and is refused.
  if (period == 0.0 || (period >= shortest_period && period <= longest)) return {};
  char shortest[32];
  const char* end = std::to_chars(shortest, shortest + sizeof shortest, period).ptr;
  return std::string(shortest, static_cast<std::size_t>(end - shortest)) +
         " s is no period of 0 or from 0.0001 s to " +
         (single ? "20 s (single precision)" : "10000 s");
}

// One ground-acceleration record: `nn` samples taken every `dt` seconds.
struct record {
  const float* ddy = nullptr;
  int nn = 0;
  double dt = 0.0;
  // Samples in double, used instead of ddy when not null; the single rule rounds them to single.
  const double* ddy_double = nullptr;
};

namespace detail {
struct plan_entries;
}

// Step coefficients kept from call to call: compute takes those of a sampling interval from it
// where an earlier call with the same periods, dampings and arithmetic left them, and leaves
// those it computes (in double they come from quad precision and cost more than a short record's
// steps). It holds the latest grids, about 64 MB at most; calls on several threads may share one.
class coefficient_plan {
 public:
  coefficient_plan();
  ~coefficient_plan();
  coefficient_plan(const coefficient_plan&) = delete;
  coefficient_plan& operator=(const coefficient_plan&) = delete;

  // Returns the kept coefficients, for the engine.
  detail::plan_entries& entries() const { return *entries_; }

 private:
  std::unique_ptr<detail::plan_entries> entries_;
};

// What to compute: every record against every damping and period.
struct request {
  std::span<const record> records;
  std::span<const double> periods;   // seconds, any order; 0 gives the peak ground acceleration
  std::span<const double> dampings;  // ratios of critical
  precision mode = precision::single;
  start initial = start::legacy;
  double tail = 0.0;                 // seconds of zero ground acceleration after each record
  int threads = 0;                   // 0: one per processor the process may run on
  isa path = widest_isa();           // the widest available one if this processor lacks it
  coefficient_plan* plan = nullptr;  // when set, the coefficients come from and stay in it
};

// Peaks of every record, damping and period. In single precision each value is a single,
// widened exactly.
struct table {
  int records = 0, dampings = 0, periods = 0;
  std::vector<double> sa;   // peak absolute acceleration
  std::vector<double> sv;   // peak relative velocity
  std::vector<double> sd;   // peak relative displacement
  std::vector<double> psa;  // omega squared times sd
  std::vector<double> psv;  // omega times sd

  // Returns the index of cell (record r, damping d, period p), all 0-based.
  std::size_t at(int r, int d, int p) const {
    return (static_cast<std::size_t>(r) * static_cast<std::size_t>(dampings) +
            static_cast<std::size_t>(d)) *
               static_cast<std::size_t>(periods) +
           static_cast<std::size_t>(p);
  }
};

// Outcome of a checked computation: the peaks, or a message for the user.
struct result {
  table values;
  std::string error;  // empty on success

  // Returns whether the request was valid and computed.
  bool ok() const { return error.empty(); }
};

// Checks `req` and computes its peaks. Bad arguments (no periods or dampings, a period < 0 or not
// finite, dt <= 0 or not finite, a damping < 0, >= 1 or not finite, an empty record, a tail < 0
// or not finite) and memory exhaustion come back as an error; it never prints and never ends the
// process. NaN or infinite samples are data: they reach the peaks as in RESP.
result compute(const request& req);

// Computes the program's tables as response::sweep_reference does, bit for bit, with the same
// arguments and layout, on `threads` threads (0: every processor the process may use) and the
// kernels of `path`, checking nothing: odd dampings, sampling intervals and counts give RESP's NaN
// or zero peaks. Allocation failure goes to the new handler of the calling thread.
void sweep_legacy(float h, float dt, int nn, const float* ddy, int nrec, float* period, float* sa1,
                  float* sv1, float* sd1, const response::sweep_scratch& scratch, int threads,
                  isa path = widest_isa());

// The sweep of sweep_legacy fed the samples as they are read: each call integrates every
// oscillator over the samples that came since the one before, each keeping its state, so that the
// tables come out as sweep_legacy's over all of them, bit for bit. Its calls are made on one
// thread at a time; each runs on up to `threads` threads (0: every processor the process may use).
class legacy_stream {
 public:
  // Prepares the sweep of records ddy (nrec columns of response::capacity samples) under damping
  // h and interval dt into the tables that sweep_legacy writes; allocates all that it needs here,
  // so that the calls after allocate nothing.
  legacy_stream(float h, float dt, const float* ddy, int nrec, float* period, float* sa1,
                float* sv1, float* sd1, int threads, isa path = widest_isa());
  ~legacy_stream();
  legacy_stream(const legacy_stream&) = delete;
  legacy_stream& operator=(const legacy_stream&) = delete;

  // Integrates up to sample rows - 1 (rows at most the capacity). From now on samples 0 to
  // rows - 1 of every record must stay as they are.
  void advance(int rows);
  // Integrates up to sample nn - 1 (nn from the last rows given to the capacity) and writes the
  // tables as sweep_legacy(h, dt, nn, ...) does.
  void finish(int nn);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Response histories of one oscillator, elements 0 to samples - 1.
struct histories {
  std::vector<double> acc;  // absolute acceleration
  std::vector<double> vel;  // relative velocity
  std::vector<double> dis;  // relative displacement
};

// Returns the histories of the oscillator of `period` and `damping` under `rec` and its tail,
// under the same arithmetic as compute; element 0 is the starting state (RESP's under legacy).
// Period 0 gives the ground acceleration and zero velocity and displacement. Checks nothing.
histories history(const record& rec, double period, double damping, precision mode, start initial,
                  double tail = 0.0);

}  // namespace spectra::engine
