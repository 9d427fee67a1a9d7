// Fourier amplitude spectra of records and effective amplitude spectra of horizontal pairs, at
// given frequencies, optionally smoothed with the Konno–Ohmachi window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/isa.h"
#include "engine/rotd.h"

namespace spectra::engine {

// The bandwidth b of the Konno–Ohmachi window that front ends take when none is given.
inline constexpr double default_ko_bandwidth = 40.0;

struct fas_request {
  std::span<const record> records;        // their FAS
  std::span<const component_pair> pairs;  // their EAS; the two components share dt
  std::span<const double> frequencies;    // Hz, above 0, at most the Nyquist frequency 1/(2 dt)
  std::optional<double> ko_bandwidth;     // smoothing with the Konno–Ohmachi window of this b
  int threads = 0;                        // 0: one per processor the process may run on
};

// FAS = |dt · DFT(a)| of each record padded with zeros to the next power of two, N samples, at
// the frequencies k / (N dt), k = 0 to N/2; EAS = √(½ (FAS_x² + FAS_y²)) of each pair (Goulet et
// al. 2018, NGA-West2), both components padded to the longer one's N. Unsmoothed, the value at a
// frequency is interpolated linearly between the two nearest of those; smoothed, it is
// Σ W_k A_k / Σ W_k over k = 1 to N/2 (every frequency but 0), W_k = [sin(b log10(f_k/f)) /
// (b log10(f_k/f))]^4 (Konno and Ohmachi 1998). Values in the records' unit times s.
struct fas_table {
  int records = 0, pairs = 0, frequencies = 0;
  std::vector<double> fas;  // record * frequencies + frequency
  std::vector<double> eas;  // pair * frequencies + frequency
};

struct fas_result {
  fas_table values;
  std::string error;  // empty on success

  // Returns whether the request was valid and computed.
  bool ok() const { return error.empty(); }
};

// Checks `req` (records as compute_measures does, frequencies, the bandwidth above 0) and
// computes the spectra; never prints and never ends the process. Bit for bit the same on every
// machine and at every thread count.
fas_result compute_fas(const fas_request& req);

// Returns the amplitudes |dt · DFT| of `samples` padded with zeros to `n` (a power of two, at least
// samples.size()), at k = 0 to n/2.
std::vector<double> fourier_amplitudes(std::span<const double> samples, double dt, int n);

// Returns the Konno–Ohmachi smoothing with bandwidth `b`, at each of `frequencies` (Hz), of
// `amplitudes` given at k df, k = 0 to amplitudes.size() - 1 (k = 0 left out), on the vector
// instructions of `path` (the widest available if this processor lacks it): the same bits on all.
std::vector<double> ko_smooth(std::span<const double> amplitudes, double df,
                              std::span<const double> frequencies, double b,
                              isa path = widest_isa());

}  // namespace spectra::engine
