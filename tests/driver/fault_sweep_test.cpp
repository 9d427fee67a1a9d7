// Every system call of a complete run made to fail, once each, in a build of the program whose
// system-call seam can inject faults: the run either gives the clean run's results or ends
// through the fatal diagnostic, never status 0 with other results, and never harms a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "black_box.h"

#ifndef SPECTRA_FAULTS_BIN
#error "SPECTRA_FAULTS_BIN must name the fault-injecting build of the program"
#endif

namespace spectra::black_box {
namespace {

// About four read buffers of rows with long numbers, and a few lines that the free-form read
// must take (CR LF, a row over two lines, a null, a repeat count), so that short reads move the
// buffer ends across both kinds of line.
std::string sweep_table() {
  std::string t = "time";
  for (int j = 1; j <= 21; ++j) t += ",a" + std::to_string(j);
  t += '\n';
  char buf[64];
  for (int i = 0; i < 600; ++i) {
    std::snprintf(buf, sizeof buf, "%.3f", i * 0.01);
    t += buf;
    for (int j = 1; j <= 21; ++j) {
      std::snprintf(buf, sizeof buf, ",%.9e", ((i * 7 + j * 3) % 23 - 11) * 0.0137);
      t += buf;
      if (i % 97 == 5 && j == 10) t += '\n';
    }
    if (i % 89 == 3) t += ",,";
    t += i % 61 == 7 ? "\r\n" : "\n";
  }
  t += "6.00,21*0.5\n";
  return t;
}

const std::string answers = "t.txt\n0.05\nout.csv\n";

struct sweep_case {
  const char* kind;
  bool old_output;  // a longer file of the output's name exists before the run
};

void PrintTo(const sweep_case& c, std::ostream* os) {
  *os << c.kind << (c.old_output ? " over a longer old output" : "");
}

class fault_sweep : public testing::TestWithParam<sweep_case> {};

TEST_P(fault_sweep, each_call_failing_gives_the_clean_result_or_a_fatal_end) {
  const sweep_case c = GetParam();
  const std::string table = sweep_table();
  const std::string old_bytes(2'000'000, 'x');

  const auto prepare = [&](const scratch& s) {
    s.put("t.txt", table);
    if (c.old_output) s.put("out.csv", old_bytes);
  };
  scratch clean;
  prepare(clean);
  const fs::path counts_path = clean.work() / ".." / "counts";
  launch how;
  how.bin = SPECTRA_FAULTS_BIN;
  how.args = {counts_path.string()};
  const outcome want = clean.run(how, answers);
  ASSERT_EQ(want.status, "exit 0") << want.err;
  const std::string new_table = slurp(clean.work() / "out.csv");
  ASSERT_EQ(new_table.size(), 1723457U);
  const long calls = read_counts(counts_path)[c.kind];
  ASSERT_GT(calls, 0) << "a complete run makes no " << c.kind << " call";

  const int errors[] = {ENOSPC, EIO, EINTR, EACCES, 0};
  int injected = 0;
  for (long nth = 1; nth <= calls; ++nth) {
    for (const int err : errors) {
      SCOPED_TRACE(std::string(c.kind) + " call " + std::to_string(nth) + " " +
                   (err == 0 ? "short" : std::strerror(err)));
      scratch s;
      prepare(s);
      how.args = {(s.work() / ".." / "counts").string(), c.kind, std::to_string(nth),
                  std::to_string(err)};
      const outcome got = s.run(how, answers);
      ++injected;
      EXPECT_EQ(slurp(s.work() / "t.txt"), table) << "the table was changed";
      const bool has_output = fs::exists(s.work() / "out.csv");
      const std::string output = has_output ? slurp(s.work() / "out.csv") : std::string();
      const bool transient = err == EINTR || err == 0;
      if (got.status == "exit 0" || transient) {
        EXPECT_EQ(got.status, "exit 0") << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, want.out);
        EXPECT_TRUE(output == new_table) << "status 0 with another spectrum table";
        continue;
      }
      EXPECT_EQ(got.status, "signal 6");
      EXPECT_NE(got.err.find("\napparent state: unit "), std::string::npos) << got.err;
      const bool endfile = got.err.starts_with("endfile: truncation failed in endfile\n");
      const bool untouched = c.old_output ? output == old_bytes : !has_output;
      EXPECT_TRUE(untouched || new_table.starts_with(output) || endfile)
          << "the output holds neither its old bytes nor a prefix of the new table ("
          << output.size() << " bytes); standard error:\n"
          << got.err;
    }
  }
  std::printf("%s, %s: %d injected faults\n", c.kind,
              c.old_output ? "longer old output" : "no old output", injected);
}

// Failures that no file state can bring about for root, reached through the seam: each gives
// its own diagnostic, word for word.
TEST(seam_faults, failures_give_their_diagnostics) {
  struct seam_case {
    const char* name;
    const char* kind;
    int nth;
    int err;
    const char* answers;
    bool old_output;
    bool dialogue_done;  // the run got past the output name
    const char* err_text;
  };
  const seam_case cases[] = {
      {"missing table created, then its reopening fails", "open", 3, EACCES,
       "new.txt\n0.05\nout.csv\n", false, false,
       "read start: can't read file\n"
       "apparent state: unit 11 named new.txt\n"
       "lately reading sequential formatted external IO\n"},
      {"cutting back a longer old output fails", "ftruncate", 1, EIO, answers.c_str(), true, true,
       "endfile: truncation failed in endfile\n"
       "apparent state: unit 11 named out.csv\n"
       "lately writing sequential formatted external IO\n"},
      {"the output's size cannot be learnt at the close", "fstat", 1, EIO, answers.c_str(), false,
       true,
       "endfile: truncation failed in endfile\n"
       "apparent state: unit 11 named out.csv\n"
       "lately writing sequential formatted external IO\n"},
  };
  const std::string table = make_table(3, 0.02, 2);
  for (const seam_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    s.put("t.txt", table);
    if (c.old_output) s.put("out.csv", std::string(2'000'000, 'x'));
    launch how;
    how.bin = SPECTRA_FAULTS_BIN;
    how.args = {(s.work() / ".." / "counts").string(), c.kind, std::to_string(c.nth),
                std::to_string(c.err)};
    const outcome got = s.run(how, c.answers);
    EXPECT_TRUE(same_bytes(
        "standard output",
        c.dialogue_done ? transcript(" nn and DT= 3  0.0199999996") : table_prompt(), got.out));
    EXPECT_TRUE(same_bytes("standard error", c.err_text, got.err));
    EXPECT_EQ(got.status, "signal 6");
    EXPECT_EQ(slurp(s.work() / "t.txt"), table) << "the table was changed";
  }
}

std::string case_name(const testing::TestParamInfo<sweep_case>& info) {
  return std::string(info.param.kind) + (info.param.old_output ? "_over_old_output" : "");
}

INSTANTIATE_TEST_SUITE_P(calls, fault_sweep,
                         testing::Values(sweep_case{"open", false}, sweep_case{"open", true},
                                         sweep_case{"read", false}, sweep_case{"read", true},
                                         sweep_case{"write", false}, sweep_case{"write", true},
                                         sweep_case{"fstat", false}, sweep_case{"fstat", true},
                                         sweep_case{"ftruncate", true}, sweep_case{"close", false},
                                         sweep_case{"close", true}),
                         case_name);

}  // namespace
}  // namespace spectra::black_box
