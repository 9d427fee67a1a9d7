// spectra-batch --measures, --fas-frequencies and --histories run as users run them: their files
// read back and compared with the engine called here, bit for bit, their columns, notes and
// refusals.
#include "engine/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "black_box.h"
#include "engine/engine.h"
#include "engine/fourier.h"

namespace spectra::black_box {
namespace {

// Standard gravity in m/s2: the engine works in the records' unit of g, so its values are
// multiplied by this to check the batch's metre columns, and by g*100 for its cm columns.
constexpr double g = 9.80665;

// A decaying sum of sines at dt 0.01 s, in g, printed with 7 digits.
std::vector<std::string> wave(int n, int seed) {
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < n; ++i) {
    // Sample i lies at t = i*0.01 s, the DT that at2_text writes in the header.
    const double t = i * 0.01;
    // The seed shifts the phase of both sines, so each record differs; for seed 1 at t = 0,
    // 0.3*(sin 1 + 0.4 sin 2) is about 0.3616.
    const double a =
        std::exp(-0.3 * t) * (std::sin(7.1 * t + seed) + 0.4 * std::sin(23.0 * t + 2 * seed));
    // %.6E gives one digit before the point and six after, the 7 digits; 64 bytes holds any such
    // number.
    std::snprintf(buf, sizeof buf, "%.6E", 0.3 * a);
    v.emplace_back(buf);
  }
  return v;
}

// Four header lines carry NPTS as the vector's size and DT 0.01.
std::string at2_text(const std::vector<std::string>& values) {
  std::string t =
      "PEER NGA STRONG MOTION DATABASE RECORD\nSYNTHETIC, 1/1/2000, TEST, 0\n"
      "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  " +
      std::to_string(values.size()) + ", DT=   0.01 SEC\n";
  // Each value is led by two spaces, with a line break after every fifth.
  for (std::size_t i = 0; i < values.size(); ++i) t += "  " + values[i] + (i % 5 == 4 ? "\n" : "");
  // The final "\n" ends a last line that has fewer than five values.
  return t + "\n";
}

// strtod of the very text put in the files, so these doubles are the reference the engine is
// handed.
std::vector<double> doubles(const std::vector<std::string>& texts) {
  std::vector<double> v;
  for (const auto& t : texts) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

// Splits on every comma with no quote handling, which holds for the names used here; "a,,b" keeps
// its empty middle field, which the checks of empty cells rely on.
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : split_lines(text)) {
    // The trailing newline is dropped so the last field of a row compares equal to its plain text.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields;
    std::string f;
    for (const char c : line) {
      if (c == ',') {
        fields.push_back(f);
        f.clear();
      } else {
        f += c;
      }
    }
    // The field after the last comma is pushed too, so a line of n commas gives n+1 fields and an
    // empty line gives one empty field.
    fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

// Comparing bit patterns demands identical doubles, so 0.0 and -0.0 differ.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
// Text that is no number, such as an empty cell, reads as 0, which is why empty cells are checked
// as strings instead.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Only the arguments are set; the rest of launch keeps its defaults.
launch batch(std::vector<std::string> args) {
  launch how;
  how.args = std::move(args);
  return how;
}

// The record points into a's storage, so a must outlive it; records_in_g stays alive for the whole
// of each test. Its dt of 0.01 matches the files.
engine::record record_of(const std::vector<double>& a) {
  return {nullptr, static_cast<int>(a.size()), 0.01, a.data()};
}

// Three records in g; the first two a pair by name.
struct records_in_g {
  // Declared before the doubles, so the text exists when ax, ay and az are parsed from it; the
  // lengths 700, 600 and 500 keep the records apart.
  std::vector<std::string> x = wave(700, 1), y = wave(600, 2), z = wave(500, 3);
  std::vector<double> ax = doubles(x), ay = doubles(y), az = doubles(z);
  void put(const scratch& s) const {
    s.put("RSN1_A_090.AT2", at2_text(x));
    s.put("RSN1_A_360.AT2", at2_text(y));
    s.put("other.AT2", at2_text(z));
  }
};

TEST(batch_measures, own_file_of_records_and_pairs_is_the_engines) {
  scratch s;
  const records_in_g r;
  r.put(s);
  const outcome got = s.run(
      batch({"-p", "0.1,1", "-s", "psa", "--rotd", "50", "--pair", "RSN1_A_090.AT2,RSN1_A_360.AT2",
             "--measures",
             "pga,pgv,pgd,ia,d5_75,d5_95,d20_80,cav,cav5,cavstd,rotd50_pga,rotd100_pgv,gmrotd50,"
             "gmroti50",
             "--measures-output", "measures.csv", "-o", "spectra.csv", "RSN1_A_090.AT2",
             "RSN1_A_360.AT2", "other.AT2"}),
      "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  const auto rows = csv(slurp(s.work() / "measures.csv"));
  // Five rows: the header, the three records, and the pair's row, placed after its second record
  // and before other.AT2.
  ASSERT_EQ(rows.size(), 5U);
  // The GMRot measures take one column per period of -p, named with "@period".
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"record", "pga_g", "pgv_m_s", "pgd_m", "ia_m_s", "d5_75_s",
                                      "d5_95_s", "d20_80_s", "cav_m_s", "cav5_m_s", "cavstd_m_s",
                                      "rotd50_pga_g", "rotd100_pgv_m_s", "gmrotd50_g@0.1",
                                      "gmrotd50_g@1", "gmroti50_g@0.1", "gmroti50_g@1"}));
  EXPECT_EQ(rows[1][0], "RSN1_A_090.AT2");
  EXPECT_EQ(rows[2][0], "RSN1_A_360.AT2");
  EXPECT_EQ(rows[3][0], "RSN1_A_090.AT2+RSN1_A_360.AT2");
  EXPECT_EQ(rows[4][0], "other.AT2");

  // Records: the engine's values in g, velocities and lengths in m.
  std::vector<engine::measure> names;
  // Every kind the engine knows is computed, and only the columns asked for are compared against
  // it.
  for (const engine::measure_kind& k : engine::measure_kinds) names.push_back(k.id);
  const std::vector<engine::record> recs = {record_of(r.ax), record_of(r.ay), record_of(r.az)};
  engine::measures_request req;
  req.records = recs;
  req.names = names;
  req.unit = base::unit::g;
  const engine::measures_result want = engine::compute_measures(req);
  ASSERT_TRUE(want.ok()) << want.error;
  // Maps record index to its CSV row, skipping row 3, which belongs to the pair.
  const std::size_t line_of[] = {1, 2, 4};
  for (int rec = 0; rec < 3; ++rec) {
    const auto& f = rows[line_of[rec]];
    // The first ten measure kinds are taken to be the ten per-record columns in CSV order, column
    // 1+m against kind m.
    for (int m = 0; m < 10; ++m) {
      // Input and output are both g, so the factor comes only from each kind's own unit, which is
      // what turns it into the m/s or m of the header.
      const double factor = engine::factor_of(base::conversion(base::unit::g, base::unit::g),
                                              engine::measure_kinds[m].unit);
      EXPECT_EQ(bits(number(f[1 + static_cast<std::size_t>(m)])),
                bits(want.values.values[want.values.at(rec, m)] * factor))
          << rec << " " << engine::measure_kinds[m].name;
    }
    // Columns 11 onward belong to the pair and stay empty on record rows.
    for (std::size_t k = 11; k < f.size(); ++k) EXPECT_EQ(f[k], "");
  }

  // The pair: RotD of the ground motion and GMRot, the measures of records left empty.
  const engine::component_pair pair{recs[0], recs[1]};
  // Index 0 is the 50th percentile and index 1 the 100th, matching rotd50_pga and rotd100_pgv
  // below.
  const double percentiles[] = {50, 100};
  engine::ground_rotd_request greq;
  greq.pairs = {&pair, 1};
  greq.percentiles = percentiles;
  const engine::ground_rotd_result ground = engine::compute_ground_rotd(greq);
  ASSERT_TRUE(ground.ok());
  // One damping, 0.05: the batch's GMRot columns carry no damping of their own.
  const double periods[] = {0.1, 1.0}, dampings[] = {0.05};
  engine::rotd_request rreq;
  rreq.pairs = {&pair, 1};
  rreq.periods = periods;
  rreq.dampings = dampings;
  const engine::gmrot_result gm = engine::compute_gmrot(rreq);
  ASSERT_TRUE(gm.ok());
  const auto& p = rows[3];
  // A pair has no per-record measures.
  for (std::size_t k = 1; k <= 10; ++k) EXPECT_EQ(p[k], "");
  EXPECT_EQ(
      bits(number(p[11])),
      bits(ground.values.values[ground.values.at(0, engine::ground_motion::acceleration, 0)]));
  EXPECT_EQ(
      bits(number(p[12])),
      bits(ground.values.values[ground.values.at(0, engine::ground_motion::velocity, 1)] * g));
  // k walks the periods 0.1 and 1: columns 13-14 hold GMRotD50 and columns 15-16 hold GMRotI50.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(bits(number(p[13 + static_cast<std::size_t>(k)])),
              bits(gm.values.gmrotd50[gm.values.at(0, 0, k)]));
    EXPECT_EQ(bits(number(p[15 + static_cast<std::size_t>(k)])),
              bits(gm.values.gmroti50[gm.values.at(0, 0, k)]));
  }
  // The spectra are there as ever.
  EXPECT_EQ(csv(slurp(s.work() / "spectra.csv"))[0],
            (std::vector<std::string>{"record", "damping", "period_s", "psa_g", "rotd50_g",
                                      "rotd00_angle_deg", "rotd100_angle_deg"}));
}

TEST(batch_measures, wide_layout_puts_them_after_the_spectra) {
  scratch s;
  const records_in_g r;
  r.put(s);
  const outcome got =
      s.run(batch({"-p", "0.1,1", "-s", "psa", "-d", "0.02,0.05", "--layout", "wide", "--rotd",
                   "50", "--pair", "RSN1_A_090.AT2,RSN1_A_360.AT2", "--measures",
                   "pga,d5_95,gmrotd50", "-u", ":cm/s2", "RSN1_A_090.AT2", "RSN1_A_360.AT2"}),
            "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  const auto rows = csv(got.out);
  // Two records and their pair, each with one row per damping: 1 + 2*3 rows.
  ASSERT_EQ(rows.size(), 1U + 2 * 3);
  const std::vector<std::string> tail = {"pga_cm_s2", "d5_95_s", "gmrotd50_cm_s2@0.1",
                                         "gmrotd50_cm_s2@1"};
  EXPECT_EQ(std::vector<std::string>(rows[0].end() - 4, rows[0].end()), tail);
  // Each damping's row of a record repeats its measures; a pair's carries its damping's GMRot.
  EXPECT_EQ(std::vector<std::string>(rows[1].end() - 4, rows[1].end()),
            std::vector<std::string>(rows[2].end() - 4, rows[2].end()));
  double pga = 0;
  for (const double v : r.ax) pga = std::max(pga, std::fabs(v));
  // The largest absolute sample in g times 980.665 gives cm/s2; the product is formed in the same
  // order as the program's so the bits agree.
  EXPECT_EQ(bits(number(rows[1][rows[1].size() - 4])), bits(pga * (g * 100)));
  // Rows 5 and 6 are the pair, whose record measures stay empty.
  EXPECT_EQ(rows[5][rows[5].size() - 4], "");
  // The last column, GMRotD50 at 1 s, depends on damping, so the pair's two rows differ there.
  EXPECT_NE(rows[5].back(), rows[6].back());
}

TEST(batch_measures, fourier_spectra_in_the_long_layout) {
  scratch s;
  const records_in_g r;
  r.put(s);
  const outcome got =
      s.run(batch({"-p", "1", "--rotd", "50", "--pair", "RSN1_A_090.AT2,RSN1_A_360.AT2",
                   "--fas-frequencies", "0.5,2,60,10", "--ko-bandwidth", "40", "--fas-output",
                   "fas.csv", "-o", "spectra.csv", "RSN1_A_090.AT2", "RSN1_A_360.AT2"}),
            "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  // At dt 0.01 the Nyquist frequency is 1/(2*0.01) = 50 Hz, so 60 Hz is dropped with a note while
  // the 10 Hz after it is kept.
  EXPECT_NE(got.err.find("RSN1_A_090.AT2: its Nyquist frequency is 50 Hz; its Fourier amplitudes "
                         "above it are left out"),
            std::string::npos)
      << got.err;
  const auto rows = csv(slurp(s.work() / "fas.csv"));
  // Three kept frequencies for each of the two records and for the pair.
  ASSERT_EQ(rows.size(), 1U + 3 * 3);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "frequency_hz", "fas_m_s", "eas_m_s"}));
  const std::vector<engine::record> recs = {record_of(r.ax), record_of(r.ay)};
  const engine::component_pair pair{recs[0], recs[1]};
  // The frequencies the batch keeps, in the order given: 60 Hz is gone.
  const double frequencies[] = {0.5, 2, 10};
  engine::fas_request req;
  req.records = recs;
  req.pairs = {&pair, 1};
  req.frequencies = frequencies;
  req.ko_bandwidth = 40.0;
  const engine::fas_result want = engine::compute_fas(req);
  ASSERT_TRUE(want.ok()) << want.error;
  // The first record's FAS comes first in the engine's array; the pair's rows 7-9 carry only EAS,
  // and record rows leave it empty.
  for (int k = 0; k < 3; ++k) {
    const auto& a = rows[1 + static_cast<std::size_t>(k)];
    EXPECT_EQ(a[0], "RSN1_A_090.AT2");
    EXPECT_EQ(number(a[1]), frequencies[k]);
    EXPECT_EQ(bits(number(a[2])), bits(want.values.fas[static_cast<std::size_t>(k)] * g));
    EXPECT_EQ(a[3], "");
    const auto& e = rows[7 + static_cast<std::size_t>(k)];
    EXPECT_EQ(e[0], "RSN1_A_090.AT2+RSN1_A_360.AT2");
    EXPECT_EQ(e[2], "");
    EXPECT_EQ(bits(number(e[3])), bits(want.values.eas[static_cast<std::size_t>(k)] * g));
  }
}

TEST(batch_measures, one_and_many_jobs_write_the_same_files) {
  scratch s;
  const records_in_g r;
  r.put(s);
  std::string measures[2], fas[2];
  // Both runs write to the same directory, so each file is read straight after its run, before the
  // next run overwrites it.
  for (int run = 0; run < 2; ++run) {
    const outcome got = s.run(batch({"-j",
                                     run == 0 ? "1" : "4",
                                     "-p",
                                     "0.2,1",
                                     "--rotd",
                                     "50",
                                     "--pair",
                                     "RSN1_A_090.AT2,RSN1_A_360.AT2",
                                     "--measures",
                                     "pga,ia,cav,rotd50_pgd,gmroti50",
                                     "--measures-output",
                                     "m.csv",
                                     "--fas-frequencies",
                                     "log:0.1:40:30",
                                     "--fas-output",
                                     "f.csv",
                                     "-o",
                                     "spectra.csv",
                                     "RSN1_A_090.AT2",
                                     "RSN1_A_360.AT2",
                                     "other.AT2"}),
                              "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    measures[run] = slurp(s.work() / "m.csv");
    fas[run] = slurp(s.work() / "f.csv");
  }
  EXPECT_TRUE(same_bytes("measures", measures[0], measures[1]));
  EXPECT_TRUE(same_bytes("fas", fas[0], fas[1]));
}

TEST(batch_measures, records_without_durations_get_the_other_measures) {
  struct short_case {
    std::string samples, why, line;
  };
  // Expected lines: pga, an empty d5_95 and cav. For the lone sample -0.5, pga is its absolute
  // value, 0.5.
  const short_case cases[] = {
      {"0\n0\n0\n0\n", "a record of zeros has no significant duration (its Arias intensity is 0)",
       "r.txt,0,,0\n"},
      {"-0.5\n", "a record of 1 sample is too short for a significant duration", "r.txt,0.5,,0\n"},
  };
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch s;
    s.put("r.txt", c.samples);
    // The input unit is cm/s2 and no output unit is given, so values come out with no conversion.
    const outcome got = s.run(batch({"--dt", "0.01", "-u", "cm/s2", "-p", "1", "--measures",
                                     "pga,d5_95,cav", "--measures-output", "m.csv", "r.txt"}),
                              "");
    ASSERT_EQ(got.status, "exit 0") << got.err;
    EXPECT_NE(got.err.find("r.txt: " + c.why + "; its durations are left empty"), std::string::npos)
        << got.err;
    EXPECT_TRUE(same_bytes("measures", "record,pga_cm_s2,d5_95_s,cav_cm_s\n" + c.line,
                           slurp(s.work() / "m.csv")));
  }
}

TEST(batch_measures, histories_of_one_record) {
  scratch s;
  const records_in_g r;
  r.put(s);
  // Periods 0 and 0.5; ":m/s2" names only the output unit, and the AT2 file supplies g.
  const outcome got =
      s.run(batch({"--histories", "0,0.5", "-u", ":m/s2", "-o", "h.csv", "other.AT2"}), "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  const auto rows = csv(slurp(s.work() / "h.csv"));
  ASSERT_EQ(rows.size(), 1U + 500);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time_s", "acc_m_s2@0", "vel_m_s@0", "dis_m@0",
                                               "acc_m_s2@0.5", "vel_m_s@0.5", "dis_m@0.5"}));
  // The reference history at 0.5 s with the 5% damping the batch uses when -d is absent.
  const engine::histories h = engine::history(
      record_of(r.az), 0.5, 0.05, engine::precision::double_precision, engine::start::legacy);
  // A step of 37 checks 14 rows spread over the 500.
  for (std::size_t i = 0; i < 500; i += 37) {
    EXPECT_EQ(number(rows[1 + i][0]), static_cast<double>(i) * 0.01);
    // At period 0 the acceleration column is the record itself, converted from g to m/s2.
    EXPECT_EQ(bits(number(rows[1 + i][1])), bits(r.az[i] * g));
    EXPECT_EQ(bits(number(rows[1 + i][4])), bits(h.acc[i] * g));
    EXPECT_EQ(bits(number(rows[1 + i][5])), bits(h.vel[i] * g));
    EXPECT_EQ(bits(number(rows[1 + i][6])), bits(h.dis[i] * g));
  }
  // --histories refuses more than one file with exit 2, before writing anything.
  const outcome two = s.run(batch({"--histories", "1", "other.AT2", "RSN1_A_090.AT2"}), "");
  EXPECT_EQ(two.status, "exit 2");
  EXPECT_EQ(two.err,
            "spectra-batch: --histories takes the one record of one file; 2 files given\n");
}

TEST(batch_measures, refusals) {
  scratch s;
  const records_in_g r;
  r.put(s);
  // A plain text file with no unit of its own, for the case where ia needs -u.
  s.put("one.txt", "1\n2\n3\n");
  struct refusal_case {
    std::vector<std::string> args;
    std::string message;
  };
  const refusal_case cases[] = {
      {{"--measures", "pgx", "--measures-output", "m.csv", "other.AT2"},
       "--measures: 'pgx' is none of pga, pgv, pgd, ia, d5_75, d5_95, d20_80, cav, cav5, cavstd, "
       "rotdNN_pga, rotdNN_pgv, rotdNN_pgd (NN a percentile from 0 to 100), gmrotd50, gmroti50"},
      {{"--measures", "pga", "other.AT2"},
       "--measures: give --measures-output FILE, or --layout wide to put them after the spectra"},
      {{"--measures", "rotd50_pga", "--measures-output", "m.csv", "other.AT2"},
       "--measures rotd50_pga needs pairs: --rotd with --pair FILE1,FILE2 or --pairs auto"},
      {{"--measures-output", "m.csv", "other.AT2"}, "--measures-output needs --measures"},
      {{"--fas-frequencies", "1,2", "other.AT2"}, "--fas-frequencies needs --fas-output FILE"},
      {{"--fas-frequencies", "0,2", "--fas-output", "f.csv", "other.AT2"},
       "--fas-frequencies: 0 Hz has no amplitude to smooth; give frequencies above 0"},
      {{"--fas-frequencies", "1", "--fas-output", "f.csv", "--ko-bandwidth", "0", "other.AT2"},
       "--ko-bandwidth: needs a bandwidth above 0 (40 is usual)"},
      {{"--ko-bandwidth", "40", "other.AT2"}, "--ko-bandwidth needs --fas-frequencies"},
      {{"--histories", "1", "-d", "0.02,0.05", "other.AT2"}, "--histories takes one damping"},
      {{"--dt", "0.01", "--measures", "ia", "--measures-output", "m.csv", "one.txt"},
       "--measures ia needs the records' unit: give it with -u IN"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.message);
    const outcome got = s.run(batch(c.args), "");
    EXPECT_EQ(got.status, "exit 2");
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
    // Every case shares one scratch directory, so m.csv must not be left by any of them.
    EXPECT_FALSE(std::filesystem::exists(s.work() / "m.csv"));
  }
}

}  // namespace
}  // namespace spectra::black_box
