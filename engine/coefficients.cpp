// The step coefficients of the engine's oscillators and the plans that keep them.
#include "engine/coefficients.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "base/parallel.h"
#include "response/oscillator.h"

namespace spectra::engine {

namespace detail {

namespace {

constexpr double wide(float v) { return static_cast<double>(v); }

constexpr float narrow(double v) { return static_cast<float>(v); }

// Bitwise match of a span and a kept vector: equal lengths and equal bytes, with two empty ones
// matching without memcmp. So 0.0 and -0.0 differ as keys.
bool same(std::span<const double> a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

// Splits the periods into ground periods (zero, kept only by index) and oscillators, whose
// frequencies go into omega_single or omega_wide. It then pads the oscillator lists to whole
// blocks by repeating the last oscillator. With block_periods 4, 10 oscillators give padded (10 +
// 3) / 4 * 4 = 12.
oscillator_grid grid_of(std::span<const double> periods, bool single) {
  oscillator_grid g;
  g.single = single;
  const int np = static_cast<int>(periods.size());
  for (int p = 0; p < np; ++p) {
    const double period = periods[static_cast<std::size_t>(p)];
    bool ground = false;
    if (single) {
      // The single rule sees the period rounded to single.
      const float pf = narrow(period);
      // A tiny nonzero period that rounds to 0.0f counts as ground here, though the double rule
      // would make it an oscillator.
      ground = pf == 0.0f;
      if (!ground) g.omega_single.push_back(response::omega_of(pf));
    } else {
      ground = period == 0.0;
      if (!ground) g.omega_wide.push_back(response::omega_double(period));
    }
    if (ground) {
      g.ground_periods.push_back(p);
    } else {
      g.oscillator_period.push_back(p);
    }
  }
  g.oscillators = static_cast<int>(g.oscillator_period.size());
  g.padded = (g.oscillators + block_periods - 1) / block_periods * block_periods;
  // With no oscillators, padded is 0 and back() is never called on an empty vector.
  if (g.oscillators > 0) {
    g.oscillator_period.resize(static_cast<std::size_t>(g.padded), g.oscillator_period.back());
    if (single) {
      g.omega_single.resize(static_cast<std::size_t>(g.padded), g.omega_single.back());
    } else {
      g.omega_wide.resize(static_cast<std::size_t>(g.padded), g.omega_wide.back());
    }
  }
  return g;
}

// One buffer for all dampings: columns_per_damping columns of padded doubles each, plus 8 spare
// doubles so that the start can move up to a 64-byte boundary.
coefficient_store::coefficient_store(int dampings, int padded)
    : dampings_(dampings),
      padded_(padded),
      buffer_(new double[static_cast<std::size_t>(dampings) * columns_per_damping *
                             static_cast<std::size_t>(padded) +
                         8]) {
  // 64-byte alignment for the kernels' aligned loads; padded is a multiple of 8 doubles.
  const auto address = reinterpret_cast<std::uintptr_t>(buffer_.get());
  // An address 24 bytes past a boundary moves (64 - 24) % 64 = 40 bytes, which is 5 doubles; an
  // aligned address moves (64 - 0) % 64 = 0.
  base_ = buffer_.get() + (64 - address % 64) % 64 / sizeof(double);
}

// Column `which` of damping d starts at (d * columns_per_damping + which) * padded, and the
// returned pointers are offset by first. With 10 columns, padded 16, d 1, which 2 and first 8,
// that is 200.
coefficient_columns coefficient_store::block(int d, int first) const {
  auto at = [&](int which) -> const double* {
    return base_ +
           (static_cast<std::size_t>(d) * columns_per_damping + static_cast<std::size_t>(which)) *
               static_cast<std::size_t>(padded_) +
           static_cast<std::size_t>(first);
  };
  return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9)};
}

void fill_coefficients(const oscillator_grid& grid, std::span<const double> dampings, double dt,
                       int threads, coefficient_store& store) {
  const int nd = static_cast<int>(dampings.size());
  const int blocks = grid.padded / block_periods;
  // Work is split into units of one damping and one block of periods. An atomic counter hands them
  // out to at most min(threads, units) workers, in any order, and each unit writes only its own
  // cells.
  const int units = nd * blocks;
  if (units <= 0) return;
  std::atomic<int> next{0};
  base::run_parallel(std::min(threads, units), [&](int) {
    for (int unit; (unit = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
      const int d = unit / blocks;
      const int first = unit % blocks * block_periods;
      const double h = dampings[static_cast<std::size_t>(d)];
      double* col[columns_per_damping];
      for (int which = 0; which < columns_per_damping; ++which) col[which] = store.column(d, which);
      for (int k = first; k < first + block_periods; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // k ascends, so the last real oscillator, at oscillators - 1, is written before any
        // padding lane copies it.
        if (k >= grid.oscillators) {
          // Padding repeats the last oscillator, which this block holds: the same values.
          for (int which = 0; which < columns_per_damping; ++which)
            col[which][k] = col[which][grid.oscillators - 1];
        } else if (grid.single) {
          // The single rule computes in float from h and dt narrowed to single, and stores the
          // results widened to double.
          const response::single_coefficients c =
              response::compute_single_coefficients(narrow(h), grid.omega_single[i], narrow(dt));
          const float values[] = {c.a11, c.a12, c.a21, c.a22, c.b11, c.b12, c.b21, c.b22};
          for (int which = 0; which < 8; ++which) col[which][k] = wide(values[which]);
          col[8][k] = 2.0 * wide(c.hw);  // exact
          col[9][k] = wide(c.w2);
        } else {
          const response::double_coefficients c =
              response::compute_double_coefficients(h, grid.omega_wide[i], dt);
          const double values[] = {c.a11, c.a12, c.a21, c.a22,      c.b11,
                                   c.b12, c.b21, c.b22, c.twice_hw, c.w2};
          for (int which = 0; which < columns_per_damping; ++which) col[which][k] = values[which];
        }
      }
    }
  });
}

// The interval's key in the plan. Under the single rule only its float bits count, so two doubles
// that round to the same float share entries.
std::uint64_t dt_key(bool single, double dt) {
  if (single) return std::bit_cast<std::uint32_t>(narrow(dt));
  return std::bit_cast<std::uint64_t>(dt);
}

std::shared_ptr<const coefficient_store> plan_entries::find(bool single, std::uint64_t dt,
                                                            std::span<const double> periods,
                                                            std::span<const double> dampings) {
  const std::lock_guard lock(m);
  for (entry& e : list) {
    // Only filled entries match, so a store still being filled is never handed out; a hit
    // refreshes used for the least-recently-used eviction.
    if (e.filled && e.single == single && e.dt == dt && same(periods, e.periods) &&
        same(dampings, e.dampings)) {
      e.used = ++clock;
      return e.store;
    }
  }
  return nullptr;
}

void plan_entries::keep(bool single, std::uint64_t dt, std::span<const double> periods,
                        std::span<const double> dampings,
                        std::shared_ptr<coefficient_store> store) {
  entry e{single,
          dt,
          {periods.begin(), periods.end()},
          {dampings.begin(), dampings.end()},
          std::move(store)};
  const std::lock_guard lock(m);
  e.used = ++clock;
  std::size_t bytes = e.store->bytes();
  for (const entry& k : list) bytes += k.store->bytes();
  // Evicts the least recently used entries until the total, the new store included, fits
  // most_bytes. If the new store alone exceeds it, every older entry goes and the new one is still
  // kept.
  while (bytes > most_bytes && !list.empty()) {
    const auto oldest = std::min_element(
        list.begin(), list.end(), [](const entry& a, const entry& b) { return a.used < b.used; });
    bytes -= oldest->store->bytes();
    list.erase(oldest);
  }
  list.push_back(std::move(e));
}

void plan_entries::filled(const coefficient_store* store) {
  const std::lock_guard lock(m);
  for (entry& e : list) {
    if (e.store.get() == store) e.filled = true;
  }
}

// With a plan, a kept filled store is returned as is. Otherwise a new store is kept before
// filling, so it counts toward the byte limit; it is then filled outside the lock and marked
// filled. Callers hold shared pointers, so eviction never frees a store in use.
std::shared_ptr<const coefficient_store> coefficients_of(const oscillator_grid& grid,
                                                         std::span<const double> periods,
                                                         std::span<const double> dampings,
                                                         double dt, int threads,
                                                         coefficient_plan* plan) {
  const std::uint64_t key = dt_key(grid.single, dt);
  if (plan != nullptr) {
    if (auto kept = plan->entries().find(grid.single, key, periods, dampings)) return kept;
  }
  auto store = std::make_shared<coefficient_store>(static_cast<int>(dampings.size()), grid.padded);
  if (plan != nullptr) plan->entries().keep(grid.single, key, periods, dampings, store);
  fill_coefficients(grid, dampings, dt, threads, *store);
  if (plan != nullptr) plan->entries().filled(store.get());
  return store;
}

}  // namespace detail

coefficient_plan::coefficient_plan() : entries_(std::make_unique<detail::plan_entries>()) {}

coefficient_plan::~coefficient_plan() = default;

}  // namespace spectra::engine
