// The step coefficients of the engine's oscillators: the periods as oscillators, the coefficient
// columns of a grid, and the stores a coefficient_plan keeps from call to call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "engine/kernel.h"

namespace spectra::engine::detail {

inline constexpr int columns_per_damping = 10;

// The periods of a grid as oscillators: those that are not 0 under the arithmetic, padded to whole
// blocks by repeating the last one (computed and dropped).
struct oscillator_grid {
  bool single = false;
  std::vector<int> oscillator_period;  // period index of each oscillator, padded
  int oscillators = 0;                 // before padding
  int padded = 0;
  std::vector<float> omega_single;  // per oscillator, padded
  std::vector<double> omega_wide;
  std::vector<int> ground_periods;  // indices of the periods of 0
};

// Returns the oscillators of `periods` under the single rule or in double.
oscillator_grid grid_of(std::span<const double> periods, bool single);

// Coefficient columns of every damping over the padded oscillators of one grid.
class coefficient_store {
 public:
  // Left unset, as every column is filled before it is read: zeroing would touch every page on
  // the calling thread, which an interrupt should find computing, not inside the allocator.
  coefficient_store(int dampings, int padded);
  // Returns column `which` (0 a11 .. 9 w2) of damping `d`.
  double* column(int d, int which) {
    return base_ +
           (static_cast<std::size_t>(d) * columns_per_damping + static_cast<std::size_t>(which)) *
               static_cast<std::size_t>(padded_);
  }
  // Returns the columns of damping `d` from oscillator `first` on.
  coefficient_columns block(int d, int first) const;
  // Returns the bytes it holds.
  std::size_t bytes() const {
    return (static_cast<std::size_t>(dampings_) * columns_per_damping *
                static_cast<std::size_t>(padded_) +
            8) *
           sizeof(double);
  }

 private:
  int dampings_;
  int padded_;
  std::unique_ptr<double[]> buffer_;
  double* base_;
};

// Fills `store` with the coefficients of `grid` at every damping for sampling interval `dt`, on
// up to `threads` threads.
void fill_coefficients(const oscillator_grid& grid, std::span<const double> dampings, double dt,
                       int threads, coefficient_store& store);

// Returns the sampling interval as the arithmetic sees it, as a key that groups equal ones.
std::uint64_t dt_key(bool single, double dt);

// The stores of a coefficient_plan, each of one grid: arithmetic, sampling interval, periods and
// dampings, compared bit for bit.
struct plan_entries {
  struct entry {
    bool single;
    std::uint64_t dt;
    std::vector<double> periods, dampings;
    std::shared_ptr<coefficient_store> store;
    bool filled = false;  // a store still being filled is never handed out
    std::uint64_t used = 0;
  };
  static constexpr std::size_t most_bytes = std::size_t{64} << 20;

  std::mutex m;
  std::vector<entry> list;
  std::uint64_t clock = 0;

  // Returns the filled store of the grid, or none.
  std::shared_ptr<const coefficient_store> find(bool single, std::uint64_t dt,
                                                std::span<const double> periods,
                                                std::span<const double> dampings);
  // Keeps `store`, not yet filled, for the grid; the least recently used stores go to make room.
  void keep(bool single, std::uint64_t dt, std::span<const double> periods,
            std::span<const double> dampings, std::shared_ptr<coefficient_store> store);
  // Hands out `store` from now on: it is filled.
  void filled(const coefficient_store* store);
};

// Returns the coefficients of `grid` (made from `periods`) at `dampings` and `dt`: from `plan`
// when it has them, else computed on up to `threads` threads and left in `plan` if there is one.
std::shared_ptr<const coefficient_store> coefficients_of(const oscillator_grid& grid,
                                                         std::span<const double> periods,
                                                         std::span<const double> dampings,
                                                         double dt, int threads,
                                                         coefficient_plan* plan);

}  // namespace spectra::engine::detail
