// Several callers of the engine at once: each gets what it gets alone, with or without the pool.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"
#include "engine/engine.h"
#include "engine/rotd.h"

namespace spectra::engine::test {
namespace {

// Ends the test binary if the callers are still running after `limit`: a hang guard only.
class hang_guard {
 public:
  explicit hang_guard(std::chrono::seconds limit)
      : watcher_([this, limit] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fputs("hung: the concurrent callers did not all return\n", stderr);
            std::abort();
          }
        }) {}
  ~hang_guard() {
    {
      const std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

// The records, periods (0 included) and dampings every caller asks for.
struct inputs {
  std::vector<std::vector<double>> samples;
  std::vector<record> records;
  std::vector<component_pair> pairs;
  std::vector<double> periods, dampings{0.02, 0.05}, percentiles{0, 50, 100};
  inputs() {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const std::vector<float> s = synthetic(1500 + 250 * static_cast<int>(seed), seed);
      samples.emplace_back(s.begin(), s.end());
    }
    for (const auto& s : samples)
      records.push_back({nullptr, static_cast<int>(s.size()), 0.01, s.data()});
    pairs = {{records[0], records[1]}, {records[2], records[3]}};
    for (int k = 0; k < 70; ++k) periods.push_back(0.05 * k);
  }
  request spectra(int threads) const {
    request r;
    r.records = records;
    r.periods = periods;
    r.dampings = dampings;
    r.mode = precision::double_precision;
    r.threads = threads;
    return r;
  }
  rotd_request rotd(int threads) const {
    rotd_request r;
    r.pairs = pairs;
    r.periods = periods;
    r.dampings = dampings;
    r.percentiles = percentiles;
    r.threads = threads;
    return r;
  }
};

// Returns where two vectors first differ bitwise, or an empty text.
std::string first_difference(const char* what, const std::vector<double>& a,
                             const std::vector<double>& b) {
  if (a.size() != b.size()) return std::string(what) + ": sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bits(a[i]) != bits(b[i])) return std::string(what) + ": cell " + std::to_string(i);
  }
  return {};
}

// Four threads compute spectra and RotD at once, each several times, on one thread each and on
// three: every result equals the serial one bit for bit, and no caller waits for ever.
TEST(concurrent_callers, get_the_serial_results) {
  const inputs in;
  const result spectra_alone = compute(in.spectra(1));
  const rotd_result rotd_alone = compute_rotd(in.rotd(1));
  ASSERT_TRUE(spectra_alone.ok()) << spectra_alone.error;
  ASSERT_TRUE(rotd_alone.ok()) << rotd_alone.error;
  constexpr int callers = 4;
  std::vector<std::string> failures(callers);
  {
    const hang_guard guard(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
      threads.emplace_back([&, c] {
        std::string& failed = failures[static_cast<std::size_t>(c)];
        for (int k = 0; k < 6 && failed.empty(); ++k) {
          const int threads_each = (c + k) % 2 == 0 ? 1 : 3;
          const result s = compute(in.spectra(threads_each));
          const rotd_result r = compute_rotd(in.rotd(threads_each));
          failed = !s.ok() ? s.error : !r.ok() ? r.error : "";
          for (const auto& [what, a, b] :
               {std::tuple{"sa", &spectra_alone.values.sa, &s.values.sa},
                std::tuple{"sd", &spectra_alone.values.sd, &s.values.sd},
                std::tuple{"rotd", &rotd_alone.values.rotd, &r.values.rotd},
                std::tuple{"angle_max", &rotd_alone.values.angle_max, &r.values.angle_max}}) {
            if (failed.empty()) failed = first_difference(what, *a, *b);
          }
          if (!failed.empty()) failed += " (threads " + std::to_string(threads_each) + ")";
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (int c = 0; c < callers; ++c) EXPECT_EQ(failures[static_cast<std::size_t>(c)], "") << c;
}

// The first calls of a process, made at once, meet the engine's tables before anything has
// filled them: run in a fresh process.
TEST(concurrent_callers_death, first_calls_at_once) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const inputs in;
        std::vector<std::thread> threads;
        std::vector<int> ok(4, 0);
        for (int c = 0; c < 4; ++c) {
          threads.emplace_back([&, c] {
            ok[static_cast<std::size_t>(c)] =
                compute_rotd(in.rotd(1)).ok() && compute(in.spectra(1)).ok();
          });
        }
        for (std::thread& t : threads) t.join();
        const rotd_result alone = compute_rotd(in.rotd(1));
        bool same = alone.ok();
        for (int c = 0; c < 4; ++c) same = same && ok[static_cast<std::size_t>(c)] == 1;
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace spectra::engine::test
