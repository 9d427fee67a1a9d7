// spectra-batch's --pair of two records named FILE#LABEL: two columns of one table, of two tables,
// two channels of one file; their RotD as that of the same columns in two files, the pair's lines
// where other pairs' stand, a name that is a file kept a file, and every label that is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "black_box.h"

namespace spectra::black_box {
namespace {

constexpr int columns = 21;  // the records of an accelerogram table
constexpr int rows = 300;

// Column j of the tables: a decaying sum of two sines, seven digits.
std::string value(int j, int i) {
  const double t = i * 0.005;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6E",
                0.2 * std::exp(-0.5 * t) * (std::sin(9.0 * t + j) + 0.3 * std::sin(31.0 * t - j)));
  return buf;
}

// Station S1 to S10 at 090 and 360, and a vertical: the labels of the table's 21 columns.
std::vector<std::string> labels() {
  std::vector<std::string> l;
  for (int s = 1; s <= 10; ++s) {
    for (const char* azimuth : {"090", "360"}) l.push_back("S" + std::to_string(s) + "_" + azimuth);
  }
  l.push_back("S1_UP");
  return l;
}

// A table of the columns `labels`, its times at 0.005 s; column j from value(j + shift, i).
std::string table(const std::vector<std::string>& names, int shift = 0) {
  std::string t = "time";
  for (const std::string& n : names) t += "," + n;
  t += "\n";
  char time[32];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(time, sizeof time, "%.3f", i * 0.005);
    t += time;
    for (int j = 0; j < columns; ++j) t += "," + value(j + shift, i);
    t += "\n";
  }
  return t;
}

// Column j as a one-column file.
std::string column(int j) {
  std::string t;
  for (int i = 0; i < rows; ++i) t += value(j, i) + "\n";
  return t;
}

// The lines of the CSV that start with the record `name` followed by a comma, `name` cut off.
std::vector<std::string> lines_of(const std::string& out, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& line : split_lines(out)) {
    if (line.starts_with(name + ",")) found.push_back(line.substr(name.size()));
  }
  return found;
}

// The record names of the CSV's lines in order, each once where it repeats.
std::vector<std::string> names_in_order(const std::string& out) {
  std::vector<std::string> names;
  for (const std::string& line : split_lines(out)) {
    const std::string name = line.substr(0, line.find(','));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

const std::vector<std::string> common = {"-u", "g", "-p", "0,0.1,0.5,2", "--rotd", "0,50,100"};

std::vector<std::string> with_common(std::vector<std::string> args) {
  args.insert(args.begin(), common.begin(), common.end());
  return args;
}

// Two columns of one table, of two tables and of a table and a file give the RotD bytes of the
// same samples in two one-column files; the pair's lines follow those of its last file, in the
// order the pairs are given.
TEST(table_pairs, columns_pair_as_the_same_columns_in_two_files) {
  scratch s;
  s.put("t.csv", table(labels()));
  s.put("u.csv", table(labels()));
  for (const int j : {0, 1, 2, 3}) s.put("c" + std::to_string(j) + ".txt", column(j));
  const outcome files = s.run(with_args(with_common({"--dt", "0.005", "--pair", "c0.txt,c1.txt",
                                                     "--pair", "c2.txt,c3.txt"})),
                              "");
  ASSERT_EQ(files.status, "exit 0") << files.err;
  const std::vector<std::string> want01 = lines_of(files.out, "c0.txt+c1.txt");
  const std::vector<std::string> want23 = lines_of(files.out, "c2.txt+c3.txt");
  ASSERT_EQ(want01.size(), 4U) << files.out;
  ASSERT_NE(want01, want23);

  const outcome one = s.run(with_args(with_common({"--pair", "t.csv#S2_090,t.csv#S2_360", "--pair",
                                                   "t.csv#S1_090,t.csv#S1_360"})),
                            "");
  ASSERT_EQ(one.status, "exit 0") << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(lines_of(one.out, "t.csv#S1_090+t.csv#S1_360"), want01);
  EXPECT_EQ(lines_of(one.out, "t.csv#S2_090+t.csv#S2_360"), want23);
  std::vector<std::string> order = {"record"};
  for (const std::string& l : labels()) order.push_back("t.csv#" + l);
  order.insert(order.end(), {"t.csv#S2_090+t.csv#S2_360", "t.csv#S1_090+t.csv#S1_360"});
  EXPECT_EQ(names_in_order(one.out), order);

  // Across two tables, the file listed first gives the first component, as for two files.
  const outcome two = s.run(with_args(with_common({"--pair", "u.csv#S1_360,t.csv#S1_090", "t.csv",
                                                   "c2.txt", "--dt", "0.005", "u.csv"})),
                            "");
  ASSERT_EQ(two.status, "exit 0") << two.err;
  EXPECT_EQ(lines_of(two.out, "t.csv#S1_090+u.csv#S1_360"), want01);
  const std::vector<std::string> names = names_in_order(two.out);
  ASSERT_EQ(names.size(), 1U + 2 * columns + 2);
  EXPECT_EQ(names[1], "t.csv#S1_090");
  EXPECT_EQ(names[names.size() - 2], "u.csv#S1_UP");
  EXPECT_EQ(names.back(), "t.csv#S1_090+u.csv#S1_360");

  // A table's column with a file of one record.
  const outcome mixed =
      s.run(with_args(with_common({"--dt", "0.005", "--pair", "t.csv#S2_090,c3.txt"})), "");
  ASSERT_EQ(mixed.status, "exit 0") << mixed.err;
  EXPECT_EQ(lines_of(mixed.out, "t.csv#S2_090+c3.txt"), want23);
}

// Columns of the same label are named by their places, and pair by those names.
TEST(table_pairs, columns_named_by_their_places) {
  scratch s;
  s.put("t.csv", table(std::vector<std::string>(columns, "A")));
  for (const int j : {0, 1}) s.put("c" + std::to_string(j) + ".txt", column(j));
  const outcome files =
      s.run(with_args(with_common({"--dt", "0.005", "--pair", "c0.txt,c1.txt"})), "");
  const outcome got = s.run(with_args(with_common({"--pair", "t.csv#1,t.csv#2"})), "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(lines_of(got.out, "t.csv#1+t.csv#2"), lines_of(files.out, "c0.txt+c1.txt"));
  EXPECT_EQ(lines_of(got.out, "t.csv#1+t.csv#2").size(), 4U);
}

// Two channels of a file of several named by hand give what --pairs auto gives them.
TEST(table_pairs, channels_of_one_file_as_pairs_auto_pairs_them) {
  scratch s;
  std::string bbp = "#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n";
  char line[160];
  for (int i = 0; i < 300; ++i) {
    const double t = i * 0.01;
    std::snprintf(line, sizeof line, "%9.2f %15.6E %15.6E %15.6E\n", t,
                  std::sin(7.0 * t) * std::exp(-t), std::cos(11.0 * t) * std::exp(-t),
                  0.3 * std::sin(17.0 * t));
    bbp += line;
  }
  s.put("ST01.acc.bbp", bbp);
  const outcome autos =
      s.run(with_args({"-p", "0.2,1", "--rotd", "50", "--pairs", "auto", "ST01.acc.bbp"}), "");
  ASSERT_EQ(autos.status, "exit 0") << autos.err;
  const outcome named = s.run(
      with_args({"-p", "0.2,1", "--rotd", "50", "--pair", "ST01.acc.bbp#N,ST01.acc.bbp#E"}), "");
  ASSERT_EQ(named.status, "exit 0") << named.err;
  EXPECT_TRUE(same_bytes("output", autos.out, named.out));
  EXPECT_EQ(lines_of(named.out, "ST01.acc.bbp#N+ST01.acc.bbp#E").size(), 2U);
}

// A name that is a file stays that file, '#' and all, even where a table of the name before its
// '#' has a column of the label after it.
TEST(table_pairs, a_name_that_is_a_file_stays_a_file) {
  scratch s;
  s.put("t.csv", table(labels()));
  s.put("t.csv#S1_090", column(2));
  s.put("x#1.txt", column(3));
  s.put("c2.txt", column(2));
  s.put("c3.txt", column(3));
  const outcome files =
      s.run(with_args(with_common({"--dt", "0.005", "--pair", "c2.txt,c3.txt"})), "");
  ASSERT_EQ(files.status, "exit 0") << files.err;
  const outcome got =
      s.run(with_args(with_common({"--dt", "0.005", "--pair", "t.csv#S1_090,x#1.txt"})), "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(lines_of(got.out, "t.csv#S1_090+x#1.txt"), lines_of(files.out, "c2.txt+c3.txt"));
  // The files were read, not the table: theirs are the only records.
  EXPECT_EQ(names_in_order(got.out), (std::vector<std::string>{"record", "t.csv#S1_090", "x#1.txt",
                                                               "t.csv#S1_090+x#1.txt"}));
}

// Every pair that names what is not there says so, naming the option and listing the labels
// there are; the other records are computed and the run ends with status 1. Bad usage ends it
// with 2 before anything is read.
TEST(table_pairs, labels_that_are_not_there) {
  scratch s;
  s.put("t.csv", table(labels()));
  s.put("c0.txt", column(0));
  const std::string t_labels =
      "S1_090, S1_360, S2_090, S2_360, S3_090, S3_360, S4_090, S4_360 and 13 more";
  struct row {
    std::string pair;
    std::string status, err;
  };
  const row cases[] = {
      {"t.csv#S1_09,t.csv#S1_360", "exit 1",
       "spectra-batch: --pair t.csv#S1_09,t.csv#S1_360: t.csv has no record labelled 'S1_09'; "
       "its labels: " +
           t_labels + "\n"},
      {"t.csv#S1_090,t.csv#s1_360", "exit 1",
       "spectra-batch: --pair t.csv#S1_090,t.csv#s1_360: t.csv has no record labelled 's1_360'; "
       "its labels: " +
           t_labels + "\n"},
      {"t.csv#A,t.csv#B", "exit 1",
       "spectra-batch: --pair t.csv#A,t.csv#B: t.csv has no record labelled 'A'; its labels: " +
           t_labels +
           "\n"
           "spectra-batch: --pair t.csv#A,t.csv#B: t.csv has no record labelled 'B'; its labels: " +
           t_labels + "\n"},
      {"t.csv,c0.txt", "exit 1",
       "spectra-batch: --pair t.csv,c0.txt: t.csv holds 21 records: name one as t.csv#LABEL; its "
       "labels: " +
           t_labels + "\n"},
      {"c0.txt#N,t.csv#S1_360", "exit 1",
       "spectra-batch: --pair c0.txt#N,t.csv#S1_360: c0.txt has no record labelled 'N': it holds "
       "one record, named c0.txt\n"},
      {"t.csv#S1_090,t.csv#S1_090", "exit 1", "spectra-batch: t.csv#S1_090: paired with itself\n"},
      {"t.csv#S1_090", "exit 2", ""},
      {"t.csv#S1_090,", "exit 2", ""},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.pair);
    const outcome got = s.run(with_args(with_common({"--dt", "0.005", "--pair", c.pair})), "");
    EXPECT_EQ(got.status, c.status);
    if (c.status == "exit 2") {
      EXPECT_NE(
          got.err.find("--pair: expected A,B, each a file of one record or FILE#LABEL, got '" +
                       c.pair + "'"),
          std::string::npos)
          << got.err;
      EXPECT_EQ(got.out, "");
      continue;
    }
    EXPECT_TRUE(same_bytes("standard error", c.err, got.err));
    // Every record's lines, and no pair's.
    EXPECT_EQ(names_in_order(got.out).size(),
              1U + columns + (c.pair.find("c0") != std::string::npos))
        << got.out;
  }
  // A file that is not there, with or without a '#', is named as given.
  const outcome missing =
      s.run(with_args(with_common({"--pair", "none.csv#A,t.csv#S1_360", "t.csv"})), "");
  EXPECT_EQ(missing.status, "exit 1");
  EXPECT_NE(missing.err.find("spectra-batch: none.csv#A: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("t.csv#S1_360+none.csv#A: no pair, as a component could not be read"),
            std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace spectra::black_box
