// Running out of memory in spectra-batch, spectra-plot and spectra-select, on any thread: the run
// ends with "out of memory" and status 1, the old output as it was and no file left. Allocations
// made to fail one at a time through a hook in builds for the tests, and the real programs under a
// limit of their address space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "black_box.h"

#ifndef SPECTRA_BATCH_FAULTS_BIN
#error "SPECTRA_BATCH_FAULTS_BIN must name spectra-batch built with fault injection"
#endif

namespace spectra::black_box {
namespace {

std::string record(int n, int seed) {
  std::string t;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.6e\n", std::exp(-0.01 * i) * std::sin(0.2 * i + seed));
    t += buf;
  }
  return t;
}

struct memory_case {
  const char* name;
  const char* bin;
  const char* program;
  std::vector<std::string> args;
};

// Inputs with an unreadable (empty) one, so that messages are composed on the readers' threads
// too; an old output to keep.
void prepare(const scratch& s) {
  for (int k = 0; k < 12; ++k) s.put("r" + std::to_string(k) + ".txt", record(300 + 10 * k, k));
  s.put("empty.txt", "");
  s.put("out.csv", "old\n");
  s.put("in.csv", "period_s,sa_m_s2\n0.1,1\n0.5,2\n1,1.5\n");
  std::string spectra = "record,damping,period_s,psa_m_s2\n";
  for (int k = 0; k < 6; ++k) {
    for (const char* period : {"0.05", "0.1", "0.5", "1", "2"}) {
      spectra += "RSN" + std::to_string(k) + "_E_" + std::to_string(k) + ".AT2,0.05," + period +
                 "," + std::to_string(1 + k) + "\n";
    }
  }
  s.put("spectra.csv", spectra);
}

std::vector<std::string> batch_args() {
  std::vector<std::string> a = {"--dt",          "0.01", "-u", "m/s2", "-p",
                                "log:0.05:5:60", "-j",   "3",  "-o",   "out.csv"};
  for (int k = 0; k < 12; ++k) {
    a.push_back("r" + std::to_string(k) + ".txt");
    if (k == 5) a.push_back("empty.txt");
  }
  return a;
}

class allocation_failures : public testing::TestWithParam<memory_case> {};

// Allocation n of the run fails, for n spread over all the run makes: each run that reaches it
// ends with the message alone; what it would have written is not there.
TEST_P(allocation_failures, end_the_run_cleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the fault builds replace operator new, which AddressSanitizer refuses: the "
                  "plain build runs this sweep";
#endif
  const memory_case& c = GetParam();
  scratch clean;
  prepare(clean);
  launch how;
  how.bin = c.bin;
  how.args = c.args;
  how.env = {"SPECTRA_COUNTS=" + (clean.work() / ".." / "counts").string()};
  const outcome want = clean.run(how, "");
  ASSERT_TRUE(want.status == "exit 0" || want.status == "exit 1") << want.err;
  const long allocations = read_counts(clean.work() / ".." / "counts")["allocations"];
  ASSERT_GT(allocations, 100);
  int ended = 0, runs = 0;
  for (long n = 1; n <= allocations; n += 1 + n / 3 + (n > 100 ? allocations / 40 : 0)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    scratch s;
    prepare(s);
    how.env = {"SPECTRA_FAIL_ALLOCATION=" + std::to_string(n)};
    const outcome got = s.run(how, "");
    ++runs;
    const std::string oom = std::string(c.program) + ": out of memory\n";
    if (got.err.ends_with(oom)) {
      ++ended;
      EXPECT_EQ(got.status, "exit 1") << got.err;
      EXPECT_EQ(slurp(s.work() / "out.csv"), "old\n");
    } else {
      // Fewer allocations in this run than in the first: it ends as that one did.
      EXPECT_EQ(got.status, want.status) << got.err;
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(slurp(s.work() / "out.csv"), slurp(clean.work() / "out.csv"));
    }
    EXPECT_EQ(s.listing(), clean.listing()) << "a file was left";
  }
  EXPECT_GE(ended * 10, runs * 9) << ended << " of " << runs << " runs ran out of memory";
  std::printf("%s: %d runs, %d out of memory\n", c.name, runs, ended);
}

INSTANTIATE_TEST_SUITE_P(
    programs, allocation_failures,
    testing::Values(
        memory_case{"batch", SPECTRA_BATCH_FAULTS_BIN, "spectra-batch", batch_args()},
        memory_case{"batch_wide", SPECTRA_BATCH_FAULTS_BIN, "spectra-batch",
                    [] {
                      auto a = batch_args();
                      a[7] = "1";  // -j
                      a.insert(a.end(), {"--layout", "wide"});
                      return a;
                    }()},
        memory_case{"plot", SPECTRA_PLOT_FAULTS_BIN, "spectra-plot", {"-o", "out.csv", "in.csv"}},
        memory_case{"select",
                    SPECTRA_SELECT_FAULTS_BIN,
                    "spectra-select",
                    {"spectra.csv", "--target", "asce7:SDS=1,SD1=0.6,TL=8", "--t1", "0.5",
                     "--count", "3", "--criterion", "none", "-o", "out.csv"}}),
    [](const testing::TestParamInfo<memory_case>& p) { return std::string(p.param.name); });

// The real program under address-space limits from too small to start its threads to enough:
// it ends normally or with "out of memory", never by a signal, and leaves no file.
TEST(address_space, limited_runs_end_cleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any of the limits";
#else
  // Longer records and more periods than above: tens of megabytes at their peak.
  const auto prepare_long = [](const scratch& s) {
    prepare(s);
    for (int k = 0; k < 12; ++k) s.put("r" + std::to_string(k) + ".txt", record(20000, k));
  };
  scratch clean;
  prepare_long(clean);
  launch how;
  how.bin = SPECTRA_BIN;
  how.args = batch_args();
  how.args[5] = "log:0.05:5:600";
  const outcome want = clean.run(how, "");
  ASSERT_EQ(want.status, "exit 1");
  int ended = 0;
  // From 12 MB: with FFTW mapped too, 16 MB may leave no room for a thread's stack, and the run
  // then goes on one thread within the limit.
  for (unsigned long mb : {12UL, 16UL, 24UL, 32UL, 40UL, 48UL, 64UL, 96UL, 128UL}) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    scratch s;
    prepare_long(s);
    how.address_space = mb << 20;
    const outcome got = s.run(how, "");
    EXPECT_EQ(got.status, "exit 1") << got.err;
    if (got.err.ends_with("spectra-batch: out of memory\n")) {
      ++ended;
      EXPECT_EQ(slurp(s.work() / "out.csv"), "old\n");
    } else {
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(slurp(s.work() / "out.csv"), slurp(clean.work() / "out.csv"));
    }
    EXPECT_EQ(s.listing(), clean.listing()) << "a file was left";
  }
  EXPECT_GT(ended, 0) << "no limit was low enough";
  std::printf("%d of 9 limits ran out of memory\n", ended);
#endif
}

}  // namespace
}  // namespace spectra::black_box
