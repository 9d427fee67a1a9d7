// Tests that the engine computes every cell of a request whatever its shape: period counts that
// fill whole blocks or not, damping counts that share a factor with the number of blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/compare.h"

namespace spectra::engine::test {
namespace {

// Each cell of a run with several dampings equals the cell of a run with its damping alone.
TEST(engine_grid, every_cell_computed_with_many_dampings) {
  const struct {
    int periods, dampings;
  } cases[] = {{128, 2}, {256, 2}, {192, 3}, {256, 4}, {130, 2}, {64, 3}, {1, 2}};
  const std::vector<float> a = synthetic(600, 5), b = synthetic(450, 6);
  const record records[] = {{a.data(), 600, 0.01}, {b.data(), 450, 0.01}, {b.data(), 300, 0.02}};
  for (const auto& c : cases) {
    std::vector<double> periods, dampings;
    for (int p = 0; p < c.periods; ++p) periods.push_back(0.05 + 0.01 * p);
    for (int d = 0; d < c.dampings; ++d) dampings.push_back(0.02 + 0.03 * d);
    for (precision mode : {precision::single, precision::double_precision}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(c.periods) + " periods, " + std::to_string(c.dampings) +
                     " dampings, " + (mode == precision::single ? "single, " : "double, ") +
                     std::to_string(threads) + " threads");
        request req;
        req.records = records;
        req.periods = periods;
        req.mode = mode;
        req.threads = threads;
        req.dampings = dampings;
        const result all = compute(req);
        ASSERT_TRUE(all.ok()) << all.error;
        for (int d = 0; d < c.dampings; ++d) {
          req.dampings = {&dampings[static_cast<std::size_t>(d)], 1};
          const result one = compute(req);
          ASSERT_TRUE(one.ok()) << one.error;
          int wrong = 0;
          for (int r = 0; r < 3; ++r) {
            for (int p = 0; p < c.periods; ++p) {
              const std::size_t i = all.values.at(r, d, p), j = one.values.at(r, 0, p);
              if (!(all.values.sa[i] > 0) || bits(all.values.sa[i]) != bits(one.values.sa[j]) ||
                  bits(all.values.sd[i]) != bits(one.values.sd[j])) {
                ++wrong;
              }
            }
          }
          EXPECT_EQ(0, wrong) << "cells of damping " << d << " not as computed alone";
        }
      }
    }
  }
}

}  // namespace
}  // namespace spectra::engine::test
