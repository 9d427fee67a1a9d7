// Orientation-independent spectra of pairs of horizontal components: RotDnn, the nn-th
// percentile over the angles 0° to 179° of the peak of x cos θ + y sin θ, as PSA (Boore 2010).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace spectra::engine {

inline constexpr int rotation_angles = 180;  // 0° to 179° in 1° steps

// Two components of one motion: the same dt; the shorter is taken as padded with zeros.
struct component_pair {
  record x, y;
};

struct rotd_request {
  std::span<const component_pair> pairs;
  std::span<const double> periods;
  std::span<const double> dampings;
  std::span<const double> percentiles;  // 0 to 100
  precision mode = precision::double_precision;
  start initial = start::legacy;
  double tail = 0.0;
  int threads = 0;
  isa path = widest_isa();           // the widest available one if this processor lacks it
  coefficient_plan* plan = nullptr;  // when set, the coefficients come from and stay in it
  // When set, receives the PSA of oscillator (pair, damping, period) at each angle 0° to 179°;
  // called from several threads at once, never twice for one oscillator.
  std::function<void(int pair, int damping, int period, const double* psa)> angle_peaks;
};

// RotDnn of every pair, damping, period and percentile (as PSA), with the angles in degrees of
// RotD00 and RotD100 (the smallest angle where peaks tie).
struct rotd_table {
  int pairs = 0, dampings = 0, periods = 0, percentiles = 0;
  std::vector<double> rotd;       // at(pair, damping, period) * percentiles + percentile
  std::vector<double> angle_min;  // at(pair, damping, period)
  std::vector<double> angle_max;

  // Returns the index of oscillator (pair p, damping d, period k), all 0-based.
  std::size_t at(int p, int d, int k) const {
    return (static_cast<std::size_t>(p) * static_cast<std::size_t>(dampings) +
            static_cast<std::size_t>(d)) *
               static_cast<std::size_t>(periods) +
           static_cast<std::size_t>(k);
  }
};

struct rotd_result {
  rotd_table values;
  std::string error;  // empty on success

  // Returns whether the request was valid and computed.
  bool ok() const { return error.empty(); }
};

// Checks `req` as compute does (and the percentiles, and that each pair shares its dt) and
// computes RotDnn; never prints and never ends the process.
rotd_result compute_rotd(const rotd_request& req);

// Returns cos θ and sin θ of angle `degrees` (0 to 179), from quad precision rounded once, exact
// at 0° and 90°: the same on every machine.
void rotation(int degrees, double& c, double& s);

// Returns the nn-th percentile of `sorted` (ascending): linear interpolation between the values
// at the ranks ⌊q⌋ and ⌈q⌉, q = nn/100 · (count − 1), from 0. For 180 peaks RotD50 is the mean of
// the 90th and 91st smallest; RotD00 and RotD100 are the smallest and the largest.
double percentile(std::span<const double> sorted, double nn);

// Sets out[q] to percentile(sorted, nn[q]) of the rotation_angles `peaks` as they come, unsorted,
// bit for bit; faster than sorting them when few percentiles are asked for.
void percentiles_of(const double* peaks, std::span<const double> nn, double* out);

}  // namespace spectra::engine
