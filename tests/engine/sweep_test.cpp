// Tests of the spectrum sweep: the period grid, the table layout, and the engine's sweep against
// the plain loop over RESP, bit for bit, on every instruction set this processor runs.
#include "response/sweep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "response/resp.h"
#include "tests/common/synthetic_record.h"

namespace spectra::response {
namespace {

using engine::every_isa;
using engine::isa;
using engine::isa_available;
using engine::isa_name;
using engine::widest_isa;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

float single(const char* text) { return std::strtof(text, nullptr); }

TEST(sweep, period_grid) {
  const struct {
    int j;
    std::uint32_t period, omega;
  } cases[] = {
      // Not the single nearest to 0.05 (0x3D4CCCCD): the product of j and the stored step.
      {10, 0x3D4CCCCC, bits(single("125.663704"))},
      {200, bits(1.0f), bits(omega_constant)},
      {3000, bits(15.0f), bits(single("0.418879002"))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("j = " + std::to_string(k.j));
    EXPECT_EQ(k.period, bits(period_of(k.j)));
    EXPECT_EQ(k.omega, bits(omega_of(period_of(k.j))));
  }
}

// The tables of one sweep: nrec records plus one more column that must stay zero.
struct tables {
  explicit tables(int records)
      : nrec(records),
        cells(static_cast<std::size_t>(records + 1) * capacity),
        ddy(cells, 0.0f),
        period(capacity, 0.0f),
        sa1(cells, 0.0f),
        sv1(cells, 0.0f),
        sd1(cells, 0.0f) {}
  float* column(int j2) { return ddy.data() + static_cast<std::size_t>(j2 - 1) * capacity; }
  int nrec;
  std::size_t cells;
  std::vector<float> ddy, period, sa1, sv1, sd1;
};

struct scratch_arrays {
  std::vector<float> ddy1 = std::vector<float>(capacity), acc = std::vector<float>(capacity),
                     vel = std::vector<float>(capacity), dis = std::vector<float>(capacity);
  sweep_scratch view() { return {ddy1.data(), acc.data(), vel.data(), dis.data()}; }
};

void run_reference(tables& t, float h, float dt, int nn) {
  scratch_arrays s;
  sweep_reference(h, dt, nn, t.ddy.data(), t.nrec, t.period.data(), t.sa1.data(), t.sv1.data(),
                  t.sd1.data(), s.view());
}

void run_fast(tables& t, float h, float dt, int nn, int threads, isa path) {
  scratch_arrays s;
  engine::sweep_legacy(h, dt, nn, t.ddy.data(), t.nrec, t.period.data(), t.sa1.data(), t.sv1.data(),
                       t.sd1.data(), s.view(), threads, path);
}

// Compares two tables cell by cell as bit patterns and names the first difference.
::testing::AssertionResult same_table(const char* name, const std::vector<float>& expected,
                                      const std::vector<float>& actual) {
  if (expected.size() == actual.size() &&
      std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)) == 0) {
    return ::testing::AssertionSuccess();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (bits(expected[i]) != bits(actual[i])) {
      return ::testing::AssertionFailure()
             << name << " differs at period index " << i % capacity + 1 << ", record "
             << i / capacity + 1 << ": expected 0x" << std::hex << bits(expected[i]) << ", got 0x"
             << bits(actual[i]);
    }
  }
  return ::testing::AssertionFailure() << name << " differs in size";
}

using spectra::test_data::synthetic_record;

std::vector<isa> paths_here() {
  std::vector<isa> paths;
  for (isa p : every_isa()) {
    if (isa_available(p)) paths.push_back(p);
  }
  return paths;
}

TEST(sweep, reference_fills_the_grid_from_RESP_and_nothing_else) {
  const int nn = 40;
  tables t(2);
  synthetic_record(t.column(1), nn, 1);
  synthetic_record(t.column(2), nn, 2);
  run_reference(t, 0.05f, 0.01f, nn);

  std::vector<float> acc(capacity), vel(capacity), dis(capacity);
  for (std::size_t i = 0; i < t.cells; ++i) {
    const int j = static_cast<int>(i % capacity) + 1;
    const int j2 = static_cast<int>(i / capacity) + 1;
    float sa = 0.0f, sv = 0.0f, sd = 0.0f;
    if (j >= first_period_index && j <= last_period_index && j2 <= t.nrec) {
      RESP(0.05f, omega_of(period_of(j)), 0.01f, nn, t.column(j2), acc.data(), vel.data(),
           dis.data(), capacity, sa, sv, sd);
    }
    if (bits(sa) != bits(t.sa1[i]) || bits(sv) != bits(t.sv1[i]) || bits(sd) != bits(t.sd1[i])) {
      FAIL() << "cell (" << j << ", " << j2 << ")";
    }
  }
  for (int j = 1; j <= capacity; ++j) {
    const float expected = j >= first_period_index && j <= last_period_index ? period_of(j) : 0.0f;
    ASSERT_EQ(bits(expected), bits(t.period[j - 1])) << "period " << j;
  }
}

struct sweep_case {
  const char* name;
  float h, dt;
  int nn, nrec;
  void (*fill)(tables&, int nn);
};

// Sweeps of every kind of record and argument that the tables must hold bit for bit.
std::vector<sweep_case> sweep_cases() {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float tiny = std::numeric_limits<float>::denorm_min();
  auto realistic = [](tables& t, int nn) {
    for (int j2 = 1; j2 <= t.nrec; ++j2)
      synthetic_record(t.column(j2), nn, static_cast<unsigned>(j2));
  };
  return {
      {"realistic records", 0.05f, 0.01f, 1000, 3, realistic},
      {"undamped", 0.0f, 0.01f, 300, 2, realistic},
      {"critical damping", 1.0f, 0.01f, 50, 2, realistic},
      {"negative damping overflows at short periods", -0.05f, 0.02f, 800, 1, realistic},
      {"zero sampling interval", 0.05f, 0.0f, 50, 2, realistic},
      {"no sample", 0.05f, 0.01f, 0, 2, realistic},
      {"one sample", 0.05f, 0.01f, 1, 2, realistic},
      {"two samples", 0.05f, 0.01f, 2, 2, realistic},
      {"NaN, negative NaN and a NaN payload in one record", 0.05f, 0.01f, 200, 2,
       [](tables& t, int nn) {
         synthetic_record(t.column(1), nn, 1);
         synthetic_record(t.column(2), nn, 2);
         t.column(1)[120] = nan;
         t.column(2)[30] = -nan;
         t.column(2)[31] = std::bit_cast<float>(0x7FC01234u);
       }},
      {"infinities", 0.05f, 0.01f, 200, 3,
       [](tables& t, int nn) {
         for (int j2 = 1; j2 <= t.nrec; ++j2) synthetic_record(t.column(j2), nn, 7);
         t.column(1)[199] = inf;  // the last sample: peaks infinite, not NaN
         t.column(2)[150] = -inf;
         t.column(3)[0] = inf;
       }},
      {"subnormal records", 0.05f, 0.01f, 300, 2,
       [](tables& t, int nn) {
         for (int i = 0; i < nn; ++i) {
           // Subnormal displacements and velocities, and subnormal ground samples.
           t.column(1)[i] = static_cast<float>(i % 7 - 3) * 1e-36f;
           t.column(2)[i] = static_cast<float>(i % 11 - 5) * 1e-39f + tiny;
         }
       }},
  };
}

TEST(sweep, fast_matches_reference_bit_for_bit) {
  const std::vector<sweep_case> cases = sweep_cases();
  // Every path at one thread and at all; the uneven splits of 2 and 3 threads on the widest.
  std::vector<std::pair<isa, int>> runs;
  for (isa path : paths_here()) {
    runs.emplace_back(path, 1);
    runs.emplace_back(path, 0);
  }
  runs.emplace_back(widest_isa(), 2);
  runs.emplace_back(widest_isa(), 3);
  for (const sweep_case& k : cases) {
    SCOPED_TRACE(k.name);
    tables expected(k.nrec);
    k.fill(expected, k.nn);
    run_reference(expected, k.h, k.dt, k.nn);
    for (const auto& [path, threads] : runs) {
      SCOPED_TRACE(std::string(isa_name(path)) + ", threads " + std::to_string(threads));
      tables actual(k.nrec);
      actual.ddy = expected.ddy;
      run_fast(actual, k.h, k.dt, k.nn, threads, path);
      EXPECT_TRUE(same_table("period", expected.period, actual.period));
      EXPECT_TRUE(same_table("sa1", expected.sa1, actual.sa1));
      EXPECT_TRUE(same_table("sv1", expected.sv1, actual.sv1));
      EXPECT_TRUE(same_table("sd1", expected.sd1, actual.sd1));
    }
  }
}

// The sweep fed its samples in parts, as the table is read, equals the reference over all of them:
// in one part, in parts of every size from one sample on, and with calls that bring nothing new.
TEST(sweep, stream_in_parts_matches_reference_bit_for_bit) {
  const std::vector<std::vector<int>> feeds = {
      {}, {2}, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}, {7, 7, 150, 199, 5000}};
  std::vector<std::pair<isa, int>> runs;
  for (isa path : paths_here()) runs.emplace_back(path, 0);
  runs.emplace_back(widest_isa(), 3);
  for (const sweep_case& k : sweep_cases()) {
    if (k.nn < 1) continue;  // the stream starts from the first sample
    SCOPED_TRACE(k.name);
    tables expected(k.nrec);
    k.fill(expected, k.nn);
    run_reference(expected, k.h, k.dt, k.nn);
    for (const auto& [path, threads] : runs) {
      for (const std::vector<int>& feed : feeds) {
        SCOPED_TRACE(std::string(isa_name(path)) + ", threads " + std::to_string(threads) +
                     ", parts " + std::to_string(feed.size() + 1));
        tables actual(k.nrec);
        actual.ddy = expected.ddy;
        engine::legacy_stream stream(k.h, k.dt, actual.ddy.data(), k.nrec, actual.period.data(),
                                     actual.sa1.data(), actual.sv1.data(), actual.sd1.data(),
                                     threads, path);
        for (const int rows : feed) stream.advance(std::min(rows, k.nn));
        stream.finish(k.nn);
        EXPECT_TRUE(same_table("period", expected.period, actual.period));
        EXPECT_TRUE(same_table("sa1", expected.sa1, actual.sa1));
        EXPECT_TRUE(same_table("sv1", expected.sv1, actual.sv1));
        EXPECT_TRUE(same_table("sd1", expected.sd1, actual.sd1));
      }
    }
  }
}

// A count past the capacity integrates the 33000 samples the arrays hold and reads no further:
// guard cells follow the record, so a read past it shows in the peaks in every build. They hold a
// large finite value, not NaN: a NaN peak sends its period to RESP, whose own clamp would hide
// the read.
TEST(sweep, fast_clamps_counts_above_capacity) {
  constexpr int surplus = 7000;
  std::vector<float> ddy(capacity + surplus, 1000.0f);
  synthetic_record(ddy.data(), capacity, 3);
  auto sweep_with = [&](int nn) {
    std::vector<float> period(capacity, 0.0f), sa1(capacity, 0.0f), sv1(capacity, 0.0f),
        sd1(capacity, 0.0f);
    scratch_arrays s;
    engine::sweep_legacy(0.05f, 0.01f, nn, ddy.data(), 1, period.data(), sa1.data(), sv1.data(),
                         sd1.data(), s.view(), 0);
    return std::vector<std::vector<float>>{period, sa1, sv1, sd1};
  };
  const auto clamped = sweep_with(capacity);
  const auto over = sweep_with(capacity + surplus);
  const char* const names[] = {"period", "sa1", "sv1", "sd1"};
  for (std::size_t k = 0; k < clamped.size(); ++k) {
    EXPECT_TRUE(same_table(names[k], clamped[k], over[k]));
  }
}

// Exits 1 on the calling thread of the sweep, 2 on any other.
extern "C" void exit_on_interrupt(int) { std::exit(syscall(SYS_gettid) == getpid() ? 1 : 2); }

// The run's interrupt handler calls exit while workers may still be stepping: the interrupt must
// reach the calling thread, and exit must neither hang nor crash. The signal may also come after
// the sweep; the outcome is the same.
TEST(sweep_death, interrupt_during_sweep_exits_from_the_calling_thread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGINT, exit_on_interrupt);
        tables t(4);
        for (int j2 = 1; j2 <= t.nrec; ++j2) synthetic_record(t.column(j2), capacity, 5);
        // Everything this thread allocates comes before the signal can: the handler's exit
        // would deadlock on an allocator lock held by the interrupted thread.
        scratch_arrays s;
        std::thread([] {
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_SETMASK, &all, nullptr);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          kill(getpid(), SIGINT);
        }).detach();
        engine::sweep_legacy(0.05f, 0.01f, capacity, t.ddy.data(), t.nrec, t.period.data(),
                             t.sa1.data(), t.sv1.data(), t.sd1.data(), s.view(), 0, widest_isa());
        for (;;) pause();
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace spectra::response
