// spectra-batch run as users run it: records in every format written by the tests, its CSV read
// back and compared with the engine and the sweep called here, its errors, statuses and output
// file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/periods.h"
#include "black_box.h"
#include "engine/engine.h"
#include "engine/rotd.h"
#include "records/oversample.h"
#include "response/resp.h"
#include "response/sweep.h"

namespace spectra::black_box {
namespace {

// One synthetic accelerogram: a decaying sum of sines, printed with `digits` significant digits.
std::vector<std::string> wave(int n, int seed, int digits) {
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < n; ++i) {
    const double t = i * 0.01;
    const double a =
        std::exp(-0.3 * t) * (std::sin(7.1 * t + seed) + 0.4 * std::sin(23.0 * t + 2 * seed));
    std::snprintf(buf, sizeof buf, "%.*E", digits - 1, 0.3 * a);
    v.emplace_back(buf);
  }
  return v;
}

std::string at2_text(const std::vector<std::string>& values, const std::string& npts_line) {
  std::string t =
      "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, 1/1/2000, TEST, 0\n"
      "ACCELERATION TIME SERIES IN UNITS OF G\n" +
      npts_line + "\n";
  for (std::size_t i = 0; i < values.size(); ++i) t += "  " + values[i] + (i % 5 == 4 ? "\n" : "");
  return t + "\n";
}

std::vector<double> doubles(const std::vector<std::string>& texts) {
  std::vector<double> v;
  for (const auto& t : texts) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

// The CSV's lines split into fields (no quoted fields in these tests but the record names).
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : split_lines(text)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields;
    std::string f;
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(f);
        f.clear();
      } else {
        f += c;
      }
    }
    fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

launch batch(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

const std::vector<double> some_periods = {0.0, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 4.0};
const char* some_periods_text = "0,0.05,0.1,0.2,0.5,1,2,4";

// Each input format and its spellings gives the engine's peaks, in double, bit for bit.
TEST(batch, formats_give_the_engines_peaks) {
  scratch s;
  const auto values = wave(400, 1, 7);
  const std::vector<double> acc = doubles(values);
  s.put("new.AT2", at2_text(values, "NPTS=  400, DT=   0.01 SEC"));
  s.put("comma.AT2", at2_text(values, "NPTS=    400, DT=   .0100 SEC,"));
  s.put("old.AT2", at2_text(values, "   400    0.0100    NPTS, DT"));
  std::string two = "# exported\ntime;acc\n", one = "acc\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", static_cast<double>(i) * 0.01);
    two += std::string(t) + ";" + values[i] + "\r\n";
    one += values[i] + "\n";
  }
  s.put("two.txt", two);
  s.put("one.txt", one);

  // The text files in g as the AT2 files state: the velocities and displacements in m.
  const outcome got = s.run(batch({"-p", some_periods_text, "-d", "0.02,0.05", "--dt", "0.01", "-u",
                                   "g", "new.AT2", "comma.AT2", "old.AT2", "two.txt", "one.txt"}),
                            "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  // Said once for the run, for the first file.
  EXPECT_EQ(got.err,
            "spectra-batch: periods below 10 dt (0.1 s for new.AT2): peaks between samples are "
            "missed; see --oversample\n");

  engine::record r;
  r.ddy_double = acc.data();
  r.nn = static_cast<int>(acc.size());
  r.dt = 0.01;
  const std::vector<engine::record> recs(1, r);
  const std::vector<double> dampings = {0.02, 0.05};
  engine::request req;
  req.records = recs;
  req.periods = some_periods;
  req.dampings = dampings;
  req.mode = engine::precision::double_precision;
  const engine::result want = engine::compute(req);
  ASSERT_TRUE(want.ok()) << want.error;

  const auto rows = csv(got.out);
  ASSERT_EQ(rows.size(), 1 + 5 * 2 * some_periods.size());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "damping", "period_s", "sa_g", "sv_m_s",
                                               "sd_m", "psa_g", "psv_m_s"}));
  const double g = 9.80665;  // m/s2 in one g: the factor of Sv, Sd and PSV
  const char* names[] = {"new.AT2", "comma.AT2", "old.AT2", "two.txt", "one.txt"};
  std::size_t line = 1;
  for (const char* name : names) {
    for (int d = 0; d < 2; ++d) {
      for (int p = 0; p < static_cast<int>(some_periods.size()); ++p, ++line) {
        SCOPED_TRACE(std::string(name) + " line " + std::to_string(line));
        const auto& f = rows[line];
        ASSERT_EQ(f.size(), 8U);
        EXPECT_EQ(f[0], name);
        const std::size_t at = want.values.at(0, d, p);
        const std::vector<double>* cols[] = {&want.values.sa, &want.values.sv, &want.values.sd,
                                             &want.values.psa, &want.values.psv};
        for (int k = 0; k < 5; ++k) {
          const double factor = k == 0 || k == 3 ? 1.0 : g;
          EXPECT_EQ(bits(std::strtod(f[3 + static_cast<std::size_t>(k)].c_str(), nullptr)),
                    bits((*cols[k])[at] * factor));
        }
      }
    }
  }
}

// A 21-record table in single precision on the legacy grid gives the sweep's peaks bit for bit.
TEST(batch, single_precision_on_the_legacy_grid_is_the_sweep) {
  scratch s;
  constexpr int rows = 300;
  std::vector<std::vector<std::string>> cols;
  for (int j = 0; j < 21; ++j) cols.push_back(wave(rows, j, 6));
  std::string table = "time";
  for (int j = 1; j <= 21; ++j) table += ",r" + std::to_string(j);
  table += "\n";
  for (int i = 0; i < rows; ++i) {
    table += std::to_string(i * 0.01);
    for (int j = 0; j < 21; ++j)
      table += "," + cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    table += "\n";
  }
  s.put("t.csv", table);
  const outcome got = s.run(batch({"--precision", "single", "--periods", "legacy", "-d", "0.05",
                                   "-s", "sa,sv,sd", "t.csv"}),
                            "");
  ASSERT_EQ(got.status, "exit 0") << got.err;

  // The sweep on the same single values; dt as the table read gives it.
  std::vector<float> ddy(static_cast<std::size_t>(21) * response::capacity, 0.0f);
  for (int j = 0; j < 21; ++j) {
    for (int i = 0; i < rows; ++i) {
      ddy[static_cast<std::size_t>(j) * response::capacity + static_cast<std::size_t>(i)] =
          static_cast<float>(std::strtod(
              cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)].c_str(), nullptr));
    }
  }
  const float dt = static_cast<float>(std::strtod(std::to_string(0.01).c_str(), nullptr)) - 0.0f;
  std::vector<float> period(response::capacity), sa1(ddy.size()), sv1(ddy.size()), sd1(ddy.size());
  std::vector<float> work(4 * static_cast<std::size_t>(response::capacity));
  const response::sweep_scratch scratch{work.data(), work.data() + response::capacity,
                                        work.data() + 2 * response::capacity,
                                        work.data() + 3 * response::capacity};
  response::sweep_reference(0.05f, dt, rows, ddy.data(), 21, period.data(), sa1.data(), sv1.data(),
                            sd1.data(), scratch);

  const auto lines = csv(got.out);
  const int grid = response::last_period_index - response::first_period_index + 1;
  ASSERT_EQ(lines.size(), 1U + 21U * static_cast<std::size_t>(grid));
  for (int j2 = 1; j2 <= 21; ++j2) {
    for (int j = response::first_period_index; j <= response::last_period_index; ++j) {
      const auto& f =
          lines[static_cast<std::size_t>((j2 - 1) * grid + (j - response::first_period_index) + 1)];
      ASSERT_EQ(f[0], "t.csv#r" + std::to_string(j2));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(f[2].c_str(), nullptr)),
                std::bit_cast<std::uint32_t>(response::period_of(j)));
      const std::size_t cell =
          static_cast<std::size_t>(j2 - 1) * response::capacity + static_cast<std::size_t>(j - 1);
      const float want[] = {sa1[cell], sv1[cell], sd1[cell]};
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(
                      std::strtof(f[3 + static_cast<std::size_t>(k)].c_str(), nullptr)),
                  std::bit_cast<std::uint32_t>(want[k]))
            << "record " << j2 << " period index " << j << " spectrum " << k;
      }
    }
  }
}

// Every bad file gets one line naming it (and its line); the others are still computed.
TEST(batch, bad_files_are_named_and_the_rest_computed) {
  scratch s;
  const auto values = wave(20, 3, 5);
  s.put("good.AT2", at2_text(values, "NPTS=  20, DT=   0.01 SEC"));
  s.put("short.AT2", at2_text(values, "NPTS=  25, DT=   0.01 SEC"));
  auto bad = values;
  bad[7] = "0.1x3";
  s.put("nan.AT2", at2_text(bad, "NPTS=  20, DT=   0.01 SEC"));
  s.put("uneven.txt", "0 1\n0.01 2\n0.025 3\n0.03 4\n");
  s.put("empty.txt", "");
  s.put("prose.txt", "hello\nworld\n");
  s.put("vel.AT2",
        "PEER\nX\nVELOCITY TIME SERIES IN UNITS OF CM/S\nNPTS=  2, DT=   0.01 SEC\n1 2\n");
  const outcome got =
      s.run(batch({"-p", "0.1", "-u", "g", "good.AT2", "short.AT2", "nan.AT2", "uneven.txt",
                   "empty.txt", "missing.AT2", "prose.txt", "vel.AT2", "-o", "out.csv"}),
            "");
  EXPECT_EQ(got.status, "exit 1");
  const auto err = split_lines(got.err);
  ASSERT_EQ(err.size(), 7U) << got.err;
  const char* starts[] = {"spectra-batch: short.AT2:",
                          "spectra-batch: nan.AT2:6: ",
                          "spectra-batch: uneven.txt:3: ",
                          "spectra-batch: empty.txt: ",
                          "spectra-batch: missing.AT2: No such file or directory",
                          "spectra-batch: prose.txt: unknown format",
                          "spectra-batch: vel.AT2:"};
  for (std::size_t k = 0; k < err.size(); ++k) EXPECT_TRUE(err[k].starts_with(starts[k])) << err[k];
  const auto rows = csv(slurp(s.work() / "out.csv"));
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1][0], "good.AT2");
}

// Usage errors end with status 2 and write nothing; a run in which no record could be computed
// creates no file.
TEST(batch, statuses_and_what_is_left_on_disk) {
  scratch s;
  s.put("one.txt", "1\n2\n3\n");
  struct {
    std::vector<std::string> args;
    const char* status;
    bool output_exists;
  } cases[] = {
      {{"--dt", "0.01", "one.txt", "-o", "out.csv"}, "exit 0", true},
      {{"--damping", "1.5", "one.txt", "-o", "out.csv"}, "exit 2", false},
      {{"--periods", "log:1:0.5:10", "one.txt", "-o", "out.csv"}, "exit 2", false},
      {{"--spectra", "sa,pga", "one.txt", "-o", "out.csv"}, "exit 2", false},
      {{"--no-such-option", "one.txt", "-o", "out.csv"}, "exit 2", false},
      {{"-o", "out.csv"}, "exit 2", false},
      {{"one.txt", "-o", "out.csv"}, "exit 1", false},  // one column, no --dt
      {{"--help"}, "exit 0", false},
      {{"--version"}, "exit 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::filesystem::remove(s.work() / "out.csv");
    const outcome got = s.run(batch(c.args), "");
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(std::filesystem::exists(s.work() / "out.csv"), c.output_exists);
    EXPECT_EQ(s.listing().size(), c.output_exists ? 2U : 1U) << "a temporary file was left";
  }
  const outcome help = s.run(batch({"--help"}), "");
  for (const char* word : {"--damping", "--periods", "log:MIN:MAX:N", "--units", "cm/s2",
                           "--layout", "--jobs", "--progress", "--tail", "seconds"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// In double a table's records give the spectra of the same records as one-column files within
// 1e-12, whatever the offset of its time column; in single they are the interactive program's.
TEST(batch, table_in_double_equals_its_columns) {
  constexpr int rows = 400;
  std::vector<std::vector<std::string>> cols;
  for (int j = 0; j < 21; ++j) cols.push_back(wave(rows, j, 7));
  for (const double offset : {0.0, 1000.0}) {
    SCOPED_TRACE("time from " + std::to_string(offset) + " s");
    scratch s;
    std::string table = "time";
    for (int j = 1; j <= 21; ++j) table += ",r" + std::to_string(j);
    table += "\n";
    std::vector<std::string> args = {"-p",   "log:0.05:5:40", "-d",   "0.02,0.05",
                                     "--dt", "0.005",         "t.csv"};
    for (int i = 0; i < rows; ++i) {
      char t[32];
      std::snprintf(t, sizeof t, "%.3f", offset + i * 0.005);
      table += t;
      for (int j = 0; j < 21; ++j)
        table += "," + cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
      table += "\n";
    }
    s.put("t.csv", table);
    for (int j = 0; j < 21; ++j) {
      std::string one;
      for (const std::string& v : cols[static_cast<std::size_t>(j)]) one += v + "\n";
      s.put("r" + std::to_string(j + 1) + ".txt", one);
      args.push_back("r" + std::to_string(j + 1) + ".txt");
    }
    const outcome got = s.run(batch(args), "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    const auto lines = csv(got.out);
    const std::size_t per_record = 2 * 40;
    ASSERT_EQ(lines.size(), 1 + 42 * per_record);
    double worst = 0;
    for (std::size_t j = 0; j < 21; ++j) {
      for (std::size_t k = 0; k < per_record; ++k) {
        const auto& a = lines[1 + j * per_record + k];
        const auto& b = lines[1 + (21 + j) * per_record + k];
        ASSERT_EQ(a[0], "t.csv#r" + std::to_string(j + 1));
        ASSERT_EQ(b[0], "r" + std::to_string(j + 1) + ".txt");
        ASSERT_EQ(a[2], b[2]);
        for (std::size_t f = 3; f < 8; ++f) {
          const double x = std::strtod(a[f].c_str(), nullptr);
          const double y = std::strtod(b[f].c_str(), nullptr);
          worst = std::max(worst, std::fabs(x - y) / std::fabs(y));
        }
      }
    }
    EXPECT_LE(worst, 1e-12);
  }
}

// Periods below 10 dt are said once a run; --oversample N computes the spectra of the record
// interpolated N times as finely, with dt / N, and the note then looks at dt / N.
TEST(batch, oversampling_and_the_short_period_note) {
  scratch s;
  const auto values = wave(500, 2, 7);
  const std::vector<double> acc = doubles(values);
  std::string one;
  for (const std::string& v : values) one += v + "\n";
  s.put("one.txt", one);
  s.put("two.txt", one);
  const std::vector<double> periods = {0.02, 0.05, 0.5};
  const std::string note =
      "spectra-batch: periods below 10 dt (0.1 s for one.txt): peaks between samples are missed; "
      "see --oversample\n";
  struct {
    std::vector<std::string> args;
    const char* status;
    std::string err;
    int factor;  // of the spectra expected; 0: none
  } cases[] = {
      {{"-p", "0.02,0.05,0.5", "one.txt", "two.txt"}, "exit 0", note, 1},
      {{"-p", "0.02,0.05,0.5", "--oversample", "8", "one.txt", "two.txt"}, "exit 0", "", 8},
      {{"-p", "0.01,0.05,0.5", "--oversample", "4", "one.txt"},
       "exit 0",
       "spectra-batch: periods below 10 dt (0.025 s for one.txt): peaks between samples are "
       "missed; see --oversample\n",
       0},
      {{"-p", "0.1,0.5", "one.txt"}, "exit 0", "", 0},
      {{"--oversample", "3", "one.txt"},
       "exit 2",
       "spectra-batch: --oversample: needs 2, 4, 8 or 16\n"
       "Run 'spectra-batch --help' for the options.\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.factor > 1 ? " oversampled" : ""));
    std::vector<std::string> args = c.args;
    for (const char* a : {"-d", "0.05", "--dt", "0.01", "-u", "g"}) args.emplace_back(a);
    const outcome got = s.run(batch(args), "");
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.err, c.err);
    if (c.factor == 0) continue;
    const std::vector<double> finer = c.factor > 1 ? records::oversample(acc, c.factor) : acc;
    engine::record r;
    r.ddy_double = finer.data();
    r.nn = static_cast<int>(finer.size());
    r.dt = 0.01 / c.factor;
    const std::vector<engine::record> recs(1, r);
    const std::vector<double> dampings = {0.05};
    engine::request req;
    req.records = recs;
    req.periods = periods;
    req.dampings = dampings;
    req.mode = engine::precision::double_precision;
    const engine::result want = engine::compute(req);
    ASSERT_TRUE(want.ok()) << want.error;
    const auto rows = csv(got.out);
    ASSERT_EQ(rows.size(), 1 + 2 * periods.size());
    for (std::size_t line = 1; line < rows.size(); ++line) {
      const std::size_t at = want.values.at(0, 0, static_cast<int>((line - 1) % periods.size()));
      EXPECT_EQ(bits(std::strtod(rows[line][3].c_str(), nullptr)), bits(want.values.sa[at]))
          << "line " << line;
    }
  }
}

// The note is said once, for the first file in the list that needs it, however the chunks of a
// long list go through the threads.
TEST(batch, short_period_note_once_for_the_first_file) {
  scratch s;
  std::string one;
  for (const std::string& v : wave(50, 1, 5)) one += v + "\n";
  std::vector<std::string> args = {"-p", "0.05", "-u", "g", "--dt", "0.01"};
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    s.put(name, one);
    args.push_back(name);
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> a = args;
    a.push_back("-j");
    a.push_back(jobs);
    const outcome got = s.run(batch(a), "");
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(got.err,
              "spectra-batch: periods below 10 dt (0.1 s for f1000.txt): peaks between samples "
              "are missed; see --oversample\n");
  }
}

// Without -p the grid is NGA-West2's 111 periods; -p mixes numbers and grid names.
TEST(batch, default_grid_is_nga) {
  scratch s;
  s.put("one.txt", "0.1\n-0.2\n0.3\n0.05\n");
  const std::span<const double> nga = batch::nga_periods();
  struct {
    std::vector<std::string> args;
    std::vector<double> periods;
  } cases[] = {
      {{}, {nga.begin(), nga.end()}},
      {{"-p", "0,nga"},
       [&] {
         std::vector<double> v = {0};
         v.insert(v.end(), nga.begin(), nga.end());
         return v;
       }()},
      {{"-p", "+0.5,log:1:4:3"}, {0.5, 1, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "default" : c.args[1]);
    std::vector<std::string> args = c.args;
    for (const char* a : {"-s", "sa", "--dt", "0.001", "one.txt"}) args.emplace_back(a);
    const outcome got = s.run(batch(args), "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    const auto rows = csv(got.out);
    ASSERT_EQ(rows.size(), 1 + c.periods.size());
    for (std::size_t k = 0; k < c.periods.size(); ++k) {
      EXPECT_EQ(std::strtod(rows[k + 1][2].c_str(), nullptr), c.periods[k]) << "line " << k + 1;
    }
  }
}

// Period files and --files-from skip blank lines and comments; a period file's errors name its
// path and line; periods outside the range, or too many, stop the run before any file is read.
TEST(batch, period_files_lists_and_limits) {
  scratch s;
  s.put("one.txt", "0.1\n-0.2\n0.3\n0.05\n");
  s.put("list.txt", "# the records\n\n  # indented\none.txt\n\t\n");
  s.put("target.txt", "# design spectrum\nT(s) Sa(g)\n0.2 1.0\n  # plateau\n1.0 0.6\n");
  s.put("bad.txt", "0.1\n\n0.2 0.5\n");
  s.put("short.txt", "# periods\n0.5\n  1e-5 # too short\n");
  struct {
    std::vector<std::string> args;
    const char* status;
    const char* err;  // what standard error begins with
    std::size_t rows;
  } cases[] = {
      {{"-p", "@target.txt", "--files-from", "list.txt"}, "exit 0", "", 1 + 2},
      {{"-p", "@bad.txt", "one.txt"},
       "exit 2",
       "spectra-batch: bad.txt:3: 2 columns in this line, 1 in the first\n",
       0},
      {{"-p", "@short.txt", "one.txt"},
       "exit 2",
       "spectra-batch: short.txt:3: 1e-05 s is no period of 0 or from 0.0001 s to 10000 s\n",
       0},
      {{"-p", "1e308", "one.txt"},
       "exit 2",
       "spectra-batch: --periods: 1e+308 s is no period of 0 or from 0.0001 s to 10000 s\n",
       0},
      {{"-p", "log:0.05:15:10000000", "one.txt"},
       "exit 2",
       "spectra-batch: --periods: more than 10000 periods (the limit)",
       0},
      {{"--precision", "single", "-p", "0.1,25", "one.txt"},
       "exit 2",
       "spectra-batch: --periods: 25 s is no period of 0 or from 0.0001 s to 20 s (single "
       "precision), beyond which",
       0},
      {{"--precision", "single", "-p", "0.1,6", "one.txt"},
       "exit 0",
       "spectra-batch: single precision loses more than 1e-4 against double at periods above 5 s",
       1 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    for (const char* a : {"-s", "sa", "--dt", "0.001"}) args.emplace_back(a);
    const outcome got = s.run(batch(args), "");
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.err.substr(0, std::string(c.err).size()), c.err);
    EXPECT_EQ(csv(got.out).size(), c.rows) << got.out;
  }
}

// Output units: Sa and PSA scale by the ratio of the units, Sv, PSV and Sd by the input unit
// over the output's length unit; without OUT the output is in the records' unit, Sv, PSV and Sd
// in its length unit. A file whose unit is unknown gives the spectra in its unit.
TEST(batch, unit_conversions) {
  scratch s;
  const auto values = wave(200, 5, 7);
  s.put("r.AT2", at2_text(values, "NPTS=  200, DT=   0.01 SEC"));
  std::string column;
  for (const std::string& v : values) column += v + "\n";
  s.put("r.txt", column);
  const auto base_rows = csv(s.run(batch({"-p", "0.3", "--dt", "0.01", "r.txt"}), "").out);
  struct {
    std::vector<std::string> units;
    const char* acceleration_name;
    double acceleration, length;
  } cases[] = {
      {{"-u", ":cm/s2"}, "cm_s2", 980.665, 980.665},
      {{"-u", ":m/s2"}, "m_s2", 9.80665, 9.80665},
      {{"-u", ":mm/s2"}, "mm_s2", 9806.65, 9806.65},
      {{"-u", "g:gal"}, "cm_s2", 980.665, 980.665},
      {{"-u", ":g"}, "g", 1.0, 9.80665},
      {{}, "g", 1.0, 9.80665},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units.empty() ? "no -u" : c.units[1]);
    std::vector<std::string> args = {"-p", "0.3", "r.AT2"};
    args.insert(args.end(), c.units.begin(), c.units.end());
    const outcome got = s.run(batch(args), "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    EXPECT_EQ(got.err, "");
    const auto rows = csv(got.out);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0][3], std::string("sa_") + c.acceleration_name);
    const double f[] = {c.acceleration, c.length, c.length, c.acceleration, c.length};
    for (std::size_t k = 0; k < 5; ++k) {
      const double plain = std::strtod(base_rows[1][3 + k].c_str(), nullptr);
      EXPECT_EQ(bits(std::strtod(rows[1][3 + k].c_str(), nullptr)), bits(plain * f[k]));
    }
  }
}

// The same output with one thread and with several, in both layouts.
TEST(batch, same_output_with_one_and_many_jobs) {
  scratch s;
  std::vector<std::string> args = {"-p", "log:0.02:5:37", "-d", "0.03,0.05"};
  for (int k = 0; k < 12; ++k) {
    const std::string name = "r" + std::to_string(k) + ".AT2";
    s.put(name, at2_text(wave(150 + 10 * k, k, 7),
                         "NPTS=  " + std::to_string(150 + 10 * k) + ", DT=   0.01 SEC"));
    args.push_back(name);
  }
  for (const char* layout : {"long", "wide"}) {
    SCOPED_TRACE(layout);
    auto one = args, many = args;
    one.insert(one.end(), {"--layout", layout, "-j", "1"});
    many.insert(many.end(), {"--layout", layout, "-j", "7"});
    const outcome a = s.run(batch(one), "");
    const outcome b = s.run(batch(many), "");
    ASSERT_EQ(a.status, "exit 0") << a.err;
    EXPECT_TRUE(same_bytes("output", a.out, b.out));
    EXPECT_EQ(split_lines(a.out).size(),
              std::string(layout) == "long" ? 1U + 12 * 2 * 37 : 1U + 12 * 2);
  }
}

// A table long enough for its rows to be read in several windows of several chunks each, which
// -j spreads over its threads: the same output on any number, in both arithmetics.
TEST(batch, table_same_output_with_one_and_many_jobs) {
  scratch s;
  std::string table = "time";
  for (int k = 1; k <= 21; ++k) table += ",r" + std::to_string(k);
  table += "\n";
  for (int i = 0; i < 9000; ++i) {
    table += std::to_string(i) + "e-3";
    for (int k = 1; k <= 21; ++k)
      table += "," + std::to_string((i * 37 + k * 101) % 1999 - 999) + "e-4";
    table += "\n";
  }
  s.put("t.csv", table);
  for (const char* precision : {"double", "single"}) {
    for (const char* layout : {"long", "wide"}) {
      SCOPED_TRACE(std::string(precision) + ", " + layout);
      std::string first;
      for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const outcome got =
            s.run(batch({"-f", "table", "-u", "m/s2", "-p", "log:0.05:5:13", "--precision",
                         precision, "--layout", layout, "-j", jobs, "t.csv"}),
                  "");
        ASSERT_EQ(got.status, "exit 0") << got.err;
        if (first.empty()) {
          first = got.out;
          EXPECT_EQ(split_lines(first).size(),
                    std::string(layout) == "long" ? 1U + 21 * 13 : 1U + 21);
        } else {
          EXPECT_TRUE(same_bytes("output", first, got.out));
        }
      }
    }
  }
}

// Messages come chunk by chunk (64 files with one or two jobs): the files' own, in order, then
// those of the chunk's pairs, before anything of the next chunk; the lines do not depend on
// whether reading, computing and writing go one after another (one job) or at once (two).
TEST(batch, messages_chunk_by_chunk_with_one_and_two_jobs) {
  scratch s;
  std::vector<std::string> args = {"-p", "0.1,1", "-d", "0.05", "--rotd", "50", "--pairs", "auto"};
  std::vector<std::string> expected;
  std::vector<std::string> pair_errors;
  for (int k = 0; k < 75; ++k) {
    // Files 2k and 2k + 1 form a pair; a chunk holds 32 pairs.
    if (k % 32 == 0 && k > 0) {
      expected.insert(expected.end(), pair_errors.begin(), pair_errors.end());
      pair_errors.clear();
    }
    char station[16];
    std::snprintf(station, sizeof station, "S%03d", k);
    for (const char* code : {"_HN1.AT2", "_HN2.AT2"}) {
      const std::string name = station + std::string(code);
      const bool broken = (k % 7 == 3 && code[3] == '1') || (k % 11 == 5 && code[3] == '2');
      s.put(name, broken ? std::string()
                         : at2_text(wave(60 + k, k, 6),
                                    "NPTS=  " + std::to_string(60 + k) + ", DT=   0.01 SEC"));
      if (broken) expected.push_back("spectra-batch: " + name + ": empty file");
      args.push_back(name);
    }
    if (k % 7 == 3 || k % 11 == 5) {
      pair_errors.push_back("spectra-batch: " + std::string(station) + "_HN1.AT2+" + station +
                            "_HN2.AT2: no pair, as a component could not be read");
    }
  }
  expected.insert(expected.end(), pair_errors.begin(), pair_errors.end());
  std::string want_err;
  for (const std::string& line : expected) want_err += line + "\n";
  auto one = args, two = args;
  one.insert(one.end(), {"-j", "1"});
  two.insert(two.end(), {"-j", "2"});
  const outcome a = s.run(batch(one), "");
  const outcome b = s.run(batch(two), "");
  EXPECT_EQ(a.status, "exit 1");
  EXPECT_EQ(b.status, "exit 1");
  EXPECT_TRUE(same_bytes("standard error, one job", want_err, a.err));
  EXPECT_TRUE(same_bytes("standard error, two jobs", want_err, b.err));
  EXPECT_TRUE(same_bytes("output", a.out, b.out));
  // 18 empty files (the pair of station 38 has both), so 17 pairs without RotD.
  EXPECT_EQ(split_lines(a.out).size(), 1U + (150 - 18) * 2 + (75 - 17) * 2);
}

// Returns how a run of spectra-batch with `args` (the binary's path first) ended, as waitpid says,
// its standard output a pipe whose reader has gone when `closed_pipe`, its files limited to
// `file_size` bytes when that is above 0.
int wait_status(std::vector<std::string> args, bool closed_pipe, rlim_t file_size) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (closed_pipe) ::close(ends[0]);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (file_size > 0) {
      const rlimit limit{file_size, file_size};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (closed_pipe) ::dup2(ends[1], 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  if (!closed_pipe) ::close(ends[0]);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// A write that raises a signal ends the run by it, whichever thread writes the lines: to a pipe
// nobody reads, or past the file size limit.
TEST(batch, signals_of_writes_end_the_run) {
  scratch s;
  std::vector<std::string> args = {SPECTRA_BIN, "-p", "log:0.1:1:20", "-j", "2"};
  for (int k = 0; k < 80; ++k) {
    const std::string name = "r" + std::to_string(k) + ".AT2";
    s.put(name, at2_text(wave(100, k, 6), "NPTS=  100, DT=   0.01 SEC"));
    args.push_back((s.work() / name).string());
  }
  const int piped = wait_status(args, true, 0);
  ASSERT_TRUE(WIFSIGNALED(piped)) << "exit " << WEXITSTATUS(piped);
  EXPECT_EQ(WTERMSIG(piped), SIGPIPE);
  args.insert(args.end(), {"-o", (s.work() / "out.csv").string()});
  const int limited = wait_status(args, false, 4096);
  ASSERT_TRUE(WIFSIGNALED(limited)) << "exit " << WEXITSTATUS(limited);
  EXPECT_EQ(WTERMSIG(limited), SIGXFSZ);
}

// Says whether process `pid` has a file open that has no name yet in folder `dir` (O_TMPFILE), or
// a temporary file of `name` there.
bool writing_output(pid_t pid, const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.starts_with((dir / "#").string()) ||
        target.starts_with((dir / ("." + name + ".")).string()))
      return true;
  }
  return false;
}

// An interrupted run leaves the old output as it was and no temporary file. The signal is sent
// once the output is open; a run that ended before it is run again with more work.
TEST(batch, interrupted_run_replaces_nothing) {
  scratch s;
  s.put("out.csv", "old bytes\n");
  std::vector<std::string> args = {"-p", "log:0.01:10:100", "-d", "0.02,0.05", "-j", "1",
                                   "-o", "out.csv"};
  const auto values = wave(20000, 2, 7);
  s.put("r.AT2", at2_text(values, "NPTS=  20000, DT=   0.01 SEC"));
  for (int attempt = 0; attempt < 6; ++attempt) {
    for (int k = 0; k < 20; ++k) args.push_back("r.AT2");
    running r = s.start(batch(args), "");
    bool under_way = false;
    while (!under_way && !r.ended()) {
      under_way = writing_output(r.pid(), s.work(), "out.csv");
      if (!under_way) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!under_way) continue;
    r.send(SIGINT);
    const outcome got = r.wait();
    if (got.status == "exit 0") continue;  // it ended first after all
    EXPECT_EQ(got.status, "signal 2");
    EXPECT_EQ(slurp(s.work() / "out.csv"), "old bytes\n");
    EXPECT_EQ(s.listing(), (std::vector<std::string>{"out.csv", "r.AT2"}));
    return;
  }
  FAIL() << "every run ended before it could be interrupted";
}

// Pairs found by their component codes: the vertical left out with a note and status 0, the pair
// lines after the lines of their second file, RotD as the engine gives it.
TEST(batch, rotd_of_pairs_found_by_name) {
  scratch s;
  const auto x = wave(600, 7, 7), y = wave(500, 8, 7), z = wave(600, 9, 7);
  s.put("RSN1_A_090.AT2", at2_text(x, "NPTS=  600, DT=   0.01 SEC"));
  s.put("RSN1_A_360.AT2", at2_text(y, "NPTS=  500, DT=   0.01 SEC"));
  s.put("RSN1_A_UP.AT2", at2_text(z, "NPTS=  600, DT=   0.01 SEC"));
  const outcome got = s.run(batch({"-p", "0,0.2,1", "-s", "psa", "--rotd", "0,50,100", "--pairs",
                                   "auto", "RSN1_A_090.AT2", "RSN1_A_360.AT2", "RSN1_A_UP.AT2"}),
                            "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  EXPECT_TRUE(same_bytes(
      "standard error",
      "spectra-batch: RSN1_A_UP.AT2: a vertical component ('UP'), left out of the pairs\n"
      "spectra-batch: RSN1_A_090.AT2+RSN1_A_360.AT2: the shorter component is "
      "padded with 100 zeros\n",
      got.err));
  const auto rows = csv(got.out);
  ASSERT_EQ(rows.size(), 1U + 3 * 3 + 3);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "damping", "period_s", "psa_g", "rotd00_g",
                                               "rotd50_g", "rotd100_g", "rotd00_angle_deg",
                                               "rotd100_angle_deg"}));
  EXPECT_EQ(rows[7][0], "RSN1_A_090.AT2+RSN1_A_360.AT2");  // after the second file's lines
  EXPECT_EQ(rows[10][0], "RSN1_A_UP.AT2");
  EXPECT_EQ(rows[1][4], "");  // a component line has no RotD

  const std::vector<double> ax = doubles(x), ay = doubles(y);
  engine::component_pair pair;
  pair.x = {nullptr, 600, 0.01, ax.data()};
  pair.y = {nullptr, 500, 0.01, ay.data()};
  const std::vector<engine::component_pair> pairs(1, pair);
  const std::vector<double> periods = {0, 0.2, 1}, dampings = {0.05}, pct = {0, 50, 100};
  engine::rotd_request req;
  req.pairs = pairs;
  req.periods = periods;
  req.dampings = dampings;
  req.percentiles = pct;
  const engine::rotd_result want = engine::compute_rotd(req);
  ASSERT_TRUE(want.ok()) << want.error;
  for (int k = 0; k < 3; ++k) {
    const auto& f = rows[7 + static_cast<std::size_t>(k)];
    EXPECT_EQ(f[3], "");
    const std::size_t at = want.values.at(0, 0, k);
    for (int q = 0; q < 3; ++q) {
      EXPECT_EQ(bits(std::strtod(f[4 + static_cast<std::size_t>(q)].c_str(), nullptr)),
                bits(want.values.rotd[at * 3 + static_cast<std::size_t>(q)]));
    }
    EXPECT_EQ(std::strtod(f[7].c_str(), nullptr), want.values.angle_min[at]);
    EXPECT_EQ(std::strtod(f[8].c_str(), nullptr), want.values.angle_max[at]);
  }
}

// An unpaired horizontal file and a pair of different dt are errors; the rest is computed.
TEST(batch, rotd_pairing_errors) {
  scratch s;
  const auto v = wave(100, 1, 6);
  s.put("B_HN1.AT2", at2_text(v, "NPTS=  100, DT=   0.01 SEC"));
  s.put("B_HN2.AT2", at2_text(v, "NPTS=  100, DT=   0.02 SEC"));
  s.put("C-N.AT2", at2_text(v, "NPTS=  100, DT=   0.01 SEC"));
  const outcome got = s.run(
      batch({"-p", "0.5", "--rotd", "50", "--pairs", "auto", "B_HN1.AT2", "B_HN2.AT2", "C-N.AT2"}),
      "");
  EXPECT_EQ(got.status, "exit 1");
  EXPECT_TRUE(same_bytes("standard error",
                         "spectra-batch: C-N.AT2: no other horizontal component to pair it "
                         "with: no file in its folder named like it but for its code 'N'\n"
                         "spectra-batch: B_HN1.AT2+B_HN2.AT2: the components differ in their "
                         "sampling interval (0.01 s and 0.02 s)\n",
                         got.err));
  EXPECT_EQ(csv(got.out).size(), 4U);  // the header and the three files' lines
  const outcome usage = s.run(batch({"--rotd", "50", "C-N.AT2"}), "");
  EXPECT_EQ(usage.status, "exit 2");
  // Files after a --pair are inputs, not more of the pair.
  s.put("D_HN1.AT2", at2_text(v, "NPTS=  100, DT=   0.01 SEC"));
  s.put("D_HN2.AT2", at2_text(v, "NPTS=  100, DT=   0.01 SEC"));
  const outcome after =
      s.run(batch({"-p", "0.5", "--rotd", "50", "--pair", "D_HN1.AT2,D_HN2.AT2", "C-N.AT2"}), "");
  EXPECT_EQ(after.status, "exit 0") << after.err;
  EXPECT_EQ(csv(after.out).size(), 5U);  // the header, the three files' lines and the pair's
}

}  // namespace
}  // namespace spectra::black_box
