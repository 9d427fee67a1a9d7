// spectra-batch (long and wide, over an old output and into a new path, its merge),
// spectra-plot and spectra-select under every system call failing in turn and under SIGINT, SIGTERM
// and SIGHUP at spread moments: the clean output, or a clear error with the old output intact and
// no file left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sweep.h"
#include "tests/common/synthetic_record.h"

namespace spectra::black_box {
namespace {

// 70 records make two chunks, so that the output is written in two steps; 12 make one. With
// SPECTRA_SMALL_STEPS, 100 periods of 12 records already pass the steps of the background writing
// and sync.
constexpr int two_chunks = 70;
constexpr int one_chunk = 12;

std::vector<std::string> record_names(int records) {
  std::vector<std::string> names;
  for (int k = 0; k < records; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "r%02d.txt", k);
    names.push_back(name);
  }
  return names;
}

void put_records(const scratch& s, int records) {
  float samples[200];
  const std::vector<std::string> names = record_names(records);
  for (int k = 0; k < records; ++k) {
    const int n = 100 + k;
    test_data::synthetic_record(samples, n, static_cast<unsigned>(k));
    std::string text;
    char buf[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%.6e\n", static_cast<double>(samples[i]));
      text += buf;
    }
    s.put(names[static_cast<std::size_t>(k)], text);
  }
}

void remove_records(const scratch& s, int records) {
  for (const std::string& name : record_names(records)) fs::remove(s.work() / name);
}

// An old output above the size (shrunk with the steps) from which it is held over the rename
// and freed by a helper process.
const std::string large_old(200'000, 'o');

std::vector<std::string> batch_args(int records, std::vector<std::string> more) {
  std::vector<std::string> a = {"--dt", "0.01",
                                "-u",   "m/s2",
                                "-p",   records == one_chunk ? "log:0.05:5:100" : "log:0.05:5:20"};
  a.insert(a.end(), more.begin(), more.end());
  const std::vector<std::string> names = record_names(records);
  a.insert(a.end(), names.begin(), names.end());
  return a;
}

const std::string small_steps = "SPECTRA_SMALL_STEPS=1";
const std::string no_unnamed = "SPECTRA_NO_UNNAMED=1";

struct batch_run {
  const char* name;
  int records;
  std::vector<std::string> args;
  bool old_output;
  std::vector<std::string> env;
  bool strict = true;
};

swept batch(const batch_run& b) {
  std::vector<std::string> args = b.args;
  if (b.strict) args.insert(args.begin(), "--strict");
  args.insert(args.end(), {"-o", "out.csv"});
  return {b.name,
          SPECTRA_BATCH_FAULTS_BIN,
          "spectra-batch",
          batch_args(b.records, args),
          {"out.csv"},
          [b](const scratch& s) {
            put_records(s, b.records);
            if (b.old_output) s.put("out.csv", large_old);
          },
          b.env,
          !b.strict};
}

// The middle part of three and its side file.
swept shard(const char* name) {
  return {name,
          SPECTRA_BATCH_FAULTS_BIN,
          "spectra-batch",
          batch_args(one_chunk, {"--strict", "-j", "2", "--shard", "1/3", "--output-dir", "p"}),
          {"p/part-1-of-3.csv", "p/part-1-of-3.json"},
          [](const scratch& s) { put_records(s, one_chunk); },
          {small_steps}};
}

// The output named by a symbolic link to a file in another folder, which is replaced there.
swept through_link(const char* name) {
  return {name,
          SPECTRA_BATCH_FAULTS_BIN,
          "spectra-batch",
          batch_args(one_chunk, {"--strict", "-j", "2", "-o", "out.csv"}),
          {"elsewhere/real.csv"},
          [](const scratch& s) {
            put_records(s, one_chunk);
            s.put("elsewhere/real.csv", large_old);
            fs::create_symlink("elsewhere/real.csv", s.work() / "out.csv");
          },
          {small_steps}};
}

// The spectra, the measures and the Fourier spectra in three files over old ones: they are
// committed together, all new or all old.
swept measures_files(const char* name, std::vector<std::string> env) {
  swept run{
      name,
      SPECTRA_BATCH_FAULTS_BIN,
      "spectra-batch",
      batch_args(one_chunk, {"--strict", "-j", "2", "--measures", "pga,ia,d5_95",
                             "--measures-output", "m.csv", "--fas-frequencies", "1,5,20",
                             "--ko-bandwidth", "40", "--fas-output", "f.csv", "-o", "out.csv"}),
      {"out.csv", "m.csv", "f.csv"},
      [](const scratch& s) {
        put_records(s, one_chunk);
        for (const char* old : {"out.csv", "m.csv", "f.csv"}) s.put(old, large_old);
      },
      std::move(env)};
  run.together = true;
  return run;
}

// Three parts of the records and their side files, written by the real program, merged.
swept merge(const char* name, bool old_output, std::vector<std::string> env) {
  return {
      name,
      SPECTRA_BATCH_FAULTS_BIN,
      "spectra-batch",
      {"--merge", "p/part-0-of-3.csv", "p/part-1-of-3.csv", "p/part-2-of-3.csv", "-o", "out.csv"},
      {"out.csv"},
      [old_output](const scratch& s) {
        put_records(s, one_chunk);
        for (int k = 0; k < 3; ++k) {
          launch how;
          how.args =
              batch_args(one_chunk, {"--shard", std::to_string(k) + "/3", "--output-dir", "p"});
          const outcome got = s.run(how, "");
          ASSERT_EQ(got.status, "exit 0") << got.err;
        }
        remove_records(s, one_chunk);
        if (old_output) s.put("out.csv", large_old);
      },
      std::move(env)};
}

// A long CSV of the records, drawn.
swept plot(const char* name, bool old_output, std::vector<std::string> env) {
  return {name,
          SPECTRA_PLOT_FAULTS_BIN,
          "spectra-plot",
          {"--size", "3000x2000", "-s", "sa,sv,sd,psa,psv", "-o", "out.svg", "in.csv"},
          {"out.svg"},
          [old_output](const scratch& s) {
            put_records(s, one_chunk);
            launch how;
            how.args = batch_args(one_chunk, {"-o", "in.csv"});
            ASSERT_EQ(s.run(how, "").status, "exit 0");
            remove_records(s, one_chunk);
            if (old_output) s.put("out.svg", large_old);
          },
          std::move(env)};
}

// spectra-batch's long CSV of named records, a suite selected from it and scaled: the result CSV
// alone, the picture alone (the report on standard output), or both, which are committed as one.
enum class written { csv, svg, both };

swept select(const char* name, written what, std::vector<std::string> env) {
  std::vector<std::string> args = {"in.csv", "--target",      "asce7:SDS=1,SD1=0.6,TL=8",
                                   "--t1",   "0.5",           "--count",
                                   "11",     "--suite-factor"};
  std::vector<std::string> outs;
  if (what == written::svg) {
    args.insert(args.end(), {"-o", "-", "--plot", "out.svg"});
    outs = {"out.svg"};
  } else if (what == written::csv) {
    args.insert(args.end(), {"-o", "out.csv"});
    outs = {"out.csv"};
  } else {
    args.insert(args.end(), {"-o", "out.csv", "--plot", "out.svg"});
    outs = {"out.csv", "out.svg"};
  }
  swept run{name,
            SPECTRA_SELECT_FAULTS_BIN,
            "spectra-select",
            args,
            outs,
            [outs](const scratch& s) {
              put_records(s, one_chunk);
              launch how;
              how.args = batch_args(one_chunk, {"-u", "m/s2:g", "-o", "in.csv"});
              how.args.erase(how.args.begin() + 2, how.args.begin() + 4);  // the first -u m/s2
              const outcome got = s.run(how, "");
              ASSERT_EQ(got.status, "exit 0") << got.err;
              remove_records(s, one_chunk);
              for (const std::string& out : outs) s.put(out, large_old);
            },
            std::move(env)};
  run.together = what == written::both;
  return run;
}

// The runs swept; those replacing a large old output get the signals too. A program that writes
// files adds its rows here.
struct row {
  swept run;
  bool signals;
};

std::vector<row> rows() {
  return {
      {batch({"batch_long_over_old", two_chunks, {"-j", "2"}, true, {small_steps}}), true},
      {batch({"batch_wide_into_new_path",
              one_chunk,
              {"-j", "1", "--layout", "wide"},
              false,
              {small_steps}}),
       false},
      {batch({"batch_named_over_old", one_chunk, {"-j", "3"}, true, {small_steps, no_unnamed}}),
       true},
      {batch({"batch_not_strict_over_old", one_chunk, {"-j", "2"}, true, {}, false}), false},
      {batch({"batch_wide_measures_over_old",
              one_chunk,
              {"-j", "2", "--layout", "wide", "--measures", "pga,pgv,ia,d5_95,cavstd"},
              true,
              {small_steps}}),
       true},
      {batch({"batch_histories_into_new_path", 1, {"--histories", "0,0.5,1"}, false, {}}), false},
      {measures_files("batch_measures_files_over_old", {small_steps}), true},
      {measures_files("batch_measures_files_named_over_old", {small_steps, no_unnamed}), true},
      {shard("batch_shard_into_new_path"), false},
      {through_link("batch_through_link_over_old"), false},
      {merge("merge_over_old", true, {small_steps}), true},
      {merge("merge_named_into_new_path", false, {small_steps, no_unnamed}), false},
      {plot("plot_over_old", true, {small_steps}), true},
      {plot("plot_named_over_old", true, {small_steps, no_unnamed}), true},
      {select("select_over_old", written::csv, {small_steps}), true},
      {select("select_plot_named_over_old", written::svg, {small_steps, no_unnamed}), true},
      {select("select_both_over_old", written::both, {small_steps}), true},
      {select("select_both_named_over_old", written::both, {small_steps, no_unnamed}), false},
  };
}

std::vector<swept> faulted() {
  std::vector<swept> runs;
  for (const row& r : rows()) runs.push_back(r.run);
  return runs;
}

std::vector<swept> signalled() {
  std::vector<swept> runs;
  for (const row& r : rows()) {
    if (r.signals) runs.push_back(r.run);
  }
  return runs;
}

#if defined(__SANITIZE_ADDRESS__)
#define SPECTRA_SKIP_UNDER_ASAN()                                                               \
  GTEST_SKIP() << "the fault builds replace operator new, which AddressSanitizer refuses: the " \
                  "plain build runs the sweeps"
#else
#define SPECTRA_SKIP_UNDER_ASAN()
#endif

class fault_sweeps : public testing::TestWithParam<swept> {};

TEST_P(fault_sweeps, every_failing_call_gives_the_clean_output_or_a_clear_error) {
  SPECTRA_SKIP_UNDER_ASAN();
  EXPECT_GT(fault_sweep(GetParam(), 5), 0);
}

class signal_sweeps : public testing::TestWithParam<swept> {};

TEST_P(signal_sweeps, each_signal_leaves_the_old_output_or_the_new) {
  SPECTRA_SKIP_UNDER_ASAN();
  EXPECT_GT(signal_sweep(GetParam(), 2), 0);
}

std::string named(const testing::TestParamInfo<swept>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(programs, fault_sweeps, testing::ValuesIn(faulted()), named);
INSTANTIATE_TEST_SUITE_P(programs, signal_sweeps, testing::ValuesIn(signalled()), named);

}  // namespace
}  // namespace spectra::black_box
