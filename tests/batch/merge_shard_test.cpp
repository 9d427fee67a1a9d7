// spectra-batch split into shards and merged: every split gives the single run's lines, a pair
// never split and its RotD line in exactly one part; the merge refuses what does not fit (side
// files read as JSON, every field checked, missing parts named in runs, differing headers); CSV
// fields quoted as RFC 4180 says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/output.h"
#include "black_box.h"

namespace spectra::black_box {
namespace {

// One-column records: a decaying sine, `n` samples, its phase from `seed`.
std::string record(int n, int seed) {
  std::string t;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.6e\n", std::exp(-0.02 * i) * std::sin(0.3 * i + seed));
    t += buf;
  }
  return t;
}

std::vector<std::string> common = {"--dt", "0.01", "-u", "m/s2", "-p", "0.1,0.5", "--rotd", "50"};

// Ten files, files 1+2, 4+5 and 7+8 paired: pairs at the edges of most splits.
std::vector<std::string> prepare(const scratch& s) {
  std::vector<std::string> args = common;
  for (int k = 0; k < 10; ++k) s.put("f" + std::to_string(k) + ".txt", record(40 + k, k));
  for (int k = 0; k < 10; ++k) args.push_back("f" + std::to_string(k) + ".txt");
  // After the files, which --pair would take as more pairs.
  for (const char* pair : {"f1.txt,f2.txt", "f4.txt,f5.txt", "f7.txt,f8.txt"})
    args.insert(args.end(), {"--pair", pair});
  return args;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& start) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.starts_with(start) ? 1 : 0;
  return n;
}

// For 1 to 6 shards: the merged parts are the single run, byte for byte; each pair's RotD lines
// are in one part only, the part that has the lines of both its files.
TEST(shards, pairs_stay_whole_and_the_merge_gives_the_single_run) {
  scratch s;
  const std::vector<std::string> args = prepare(s);
  const outcome whole = s.run(with_args(args), "");
  ASSERT_EQ(whole.status, "exit 0") << whole.err;
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(std::to_string(n) + " shards");
    std::vector<std::string> parts = {"--merge", "-o", "merged.csv"};
    for (int k = 0; k < n; ++k) {
      auto a = args;
      a.insert(a.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n), "--output-dir",
                         "parts" + std::to_string(n)});
      const outcome got = s.run(with_args(a), "");
      ASSERT_EQ(got.status, "exit 0") << got.err;
      const std::string part = "parts" + std::to_string(n) + "/part-" + std::to_string(k) + "-of-" +
                               std::to_string(n) + ".csv";
      const std::vector<std::string> lines = split_lines(slurp(s.work() / part));
      for (const char* pair : {"f1.txt+f2.txt", "f4.txt+f5.txt", "f7.txt+f8.txt"}) {
        const std::string a_name = std::string(pair).substr(0, 6);
        const std::string b_name = std::string(pair).substr(7);
        const std::size_t rotd = count_of(lines, pair);
        const std::size_t a_lines = count_of(lines, a_name + ","),
                          b_lines = count_of(lines, b_name + ",");
        EXPECT_TRUE(rotd == 0 || (rotd == 2 && a_lines == 2 && b_lines == 2))
            << pair << " in part " << k << ": " << rotd << " RotD lines, " << a_lines << " and "
            << b_lines << " of its files";
        EXPECT_EQ(rotd == 0, a_lines == 0 && b_lines == 0) << pair << " split in part " << k;
      }
      parts.push_back(part);
    }
    const outcome merged = s.run(with_args(parts), "");
    ASSERT_EQ(merged.status, "exit 0") << merged.err;
    EXPECT_TRUE(same_bytes("merged parts", whole.out, slurp(s.work() / "merged.csv")));
  }
}

// Pairs of table columns, within one table and across two, stay whole in every split too: their
// RotD lines in the one part that has the lines of their tables.
TEST(shards, table_column_pairs_stay_whole) {
  scratch s;
  std::vector<std::string> args = common;
  for (int k = 0; k < 5; ++k) {
    std::string t = "time";
    for (int j = 1; j <= 21; ++j) t += ",c" + std::to_string(j);
    t += "\n";
    char cell[32];
    for (int i = 0; i < 30; ++i) {
      std::snprintf(cell, sizeof cell, "%.2f", i * 0.01);
      t += cell;
      for (int j = 1; j <= 21; ++j) {
        std::snprintf(cell, sizeof cell, ",%.6e", std::sin(0.3 * i + j + 21 * k));
        t += cell;
      }
      t += "\n";
    }
    const std::string name = "t" + std::to_string(k) + ".csv";
    s.put(name, t);
    args.push_back(name);
  }
  const std::vector<std::string> pairs = {"t1.csv#c1,t3.csv#c2", "t4.csv#c3,t4.csv#c4"};
  for (const std::string& pair : pairs) args.insert(args.end(), {"--pair", pair});
  const outcome whole = s.run(with_args(args), "");
  ASSERT_EQ(whole.status, "exit 0") << whole.err;
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(std::to_string(n) + " shards");
    std::vector<std::string> parts = {"--merge", "-o", "merged.csv"};
    std::size_t rotd_parts[2] = {0, 0};
    for (int k = 0; k < n; ++k) {
      auto a = args;
      a.insert(a.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n), "--output-dir",
                         "parts" + std::to_string(n)});
      const outcome got = s.run(with_args(a), "");
      ASSERT_EQ(got.status, "exit 0") << got.err;
      const std::string part = "parts" + std::to_string(n) + "/part-" + std::to_string(k) + "-of-" +
                               std::to_string(n) + ".csv";
      const std::vector<std::string> lines = split_lines(slurp(s.work() / part));
      for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::string& pair = pairs[p];
        const std::string a_name = pair.substr(0, pair.find(','));
        const std::string b_name = pair.substr(pair.find(',') + 1);
        const std::size_t rotd = count_of(lines, a_name + "+" + b_name + ",");
        const std::size_t a_lines = count_of(lines, a_name + ","),
                          b_lines = count_of(lines, b_name + ",");
        EXPECT_TRUE(rotd == 0 || (rotd == 2 && a_lines == 2 && b_lines == 2))
            << pair << " in part " << k << ": " << rotd << " RotD lines, " << a_lines << " and "
            << b_lines << " of its records";
        EXPECT_EQ(rotd == 0, a_lines == 0 && b_lines == 0) << pair << " split in part " << k;
        rotd_parts[p] += rotd != 0;
      }
      parts.push_back(part);
    }
    EXPECT_EQ(rotd_parts[0], 1U);
    EXPECT_EQ(rotd_parts[1], 1U);
    const outcome merged = s.run(with_args(parts), "");
    ASSERT_EQ(merged.status, "exit 0") << merged.err;
    EXPECT_TRUE(same_bytes("merged parts", whole.out, slurp(s.work() / "merged.csv")));
  }
}

TEST(shards, k_from_0_below_n) {
  scratch s;
  s.put("a.txt", "1\n2\n3\n");
  for (const char* shard : {"2/2", "3/2", "-1/2", "0/0", "1.5/3", "1", "a/b"}) {
    SCOPED_TRACE(shard);
    const outcome got =
        s.run(with_args({"--dt", "0.01", "--shard", shard, "--output-dir", "p", "a.txt"}), "");
    EXPECT_EQ(got.status, "exit 2");
    EXPECT_NE(got.err.find("--shard: expected K/N with 0 <= K < N"), std::string::npos) << got.err;
  }
  EXPECT_EQ(s.listing(), std::vector<std::string>{"a.txt"});
}

// Parts of a three-shard run, made once for the merge cases.
class merging : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> args = prepare(s_);
    for (int k = 0; k < 3; ++k) {
      auto a = args;
      a.insert(a.end(), {"--shard", std::to_string(k) + "/3", "--output-dir", "p"});
      ASSERT_EQ(s_.run(with_args(a), "").status, "exit 0");
    }
    whole_ = s_.run(with_args(args), "").out;
  }
  outcome merge(std::vector<std::string> parts) {
    parts.insert(parts.begin(), {"--merge", "-o", "out.csv"});
    return s_.run(with_args(parts), "");
  }
  scratch s_;
  std::string whole_;
};

TEST_F(merging, missing_parts_named_in_runs_and_nothing_written) {
  struct {
    std::vector<std::string> parts;
    const char* err;
  } cases[] = {
      {{"p/part-0-of-3.csv", "p/part-1-of-3.csv"}, "spectra-batch: part 2 of 3 is missing\n"},
      {{"p/part-1-of-3.csv", "p/part-2-of-3.csv"}, "spectra-batch: part 0 of 3 is missing\n"},
      {{"p/part-1-of-3.csv"},
       "spectra-batch: part 0 of 3 is missing\nspectra-batch: part 2 of 3 is missing\n"},
      {{"p/part-0-of-3.csv", "p/part-0-of-3.csv", "p/part-1-of-3.csv", "p/part-2-of-3.csv"},
       "spectra-batch: p/part-0-of-3.csv: part 0 of 3 is given twice\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts.size());
    const outcome got = merge(c.parts);
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_TRUE(same_bytes("standard error", c.err, got.err));
    EXPECT_FALSE(fs::exists(s_.work() / "out.csv"));
  }
  const outcome all = merge({"p/part-2-of-3.csv", "p/part-0-of-3.csv", "p/part-1-of-3.csv"});
  EXPECT_EQ(all.status, "exit 0") << all.err;
  EXPECT_TRUE(same_bytes("merged", whole_, slurp(s_.work() / "out.csv")));
}

// Side files are JSON read by a JSON library and every field is checked: a huge shard count is
// refused in one line instead of two billion; a part whose header differs, or that was cut short,
// is refused; nothing is written, an old output stays.
TEST_F(merging, side_files_and_headers_checked_before_anything_is_written) {
  const std::string side = slurp(s_.work() / "p" / "part-2-of-3.json");
  const std::string csv = slurp(s_.work() / "p" / "part-2-of-3.csv");
  const auto replaced = [&](const std::string& text, const std::string& from,
                            const std::string& to) {
    std::string t = text;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  const std::string json = "spectra-batch: p/part-2-of-3.json: ";
  struct {
    std::string side, csv, err;
  } cases[] = {
      {replaced(side, "\"shards\": 3", "\"shards\": 2000000000"), csv,
       json + "\"shards\" is 2000000000, not a whole number from 1 to 1000000\n"},
      {replaced(side, "\"shards\": 3", "\"shards\": 3.5"), csv,
       json + "\"shards\" is 3.5, not a whole number from 1 to 1000000\n"},
      {replaced(side, "\"shard\": 2", "\"shard\": 3"), csv,
       json + "\"shard\" is 3, not a whole number from 0 to 2\n"},
      {replaced(side, "\"shard\": 2", "\"shard\": \"2\""), csv,
       json + "\"shard\" is \"2\", not a whole number from 0 to 2\n"},
      {replaced(side, "\"shard\": 2,", ""), csv, json + "no \"shard\"\n"},
      {replaced(side, "\"options\": \"", "\"options\": \"x"), csv,
       "spectra-batch: p/part-2-of-3.csv: a part of another run than p/part-0-of-3.csv (its "
       "options, inputs or shard count differ)\n"},
      {"[1, 2]", csv, json + "not a JSON object\n"},
      {replaced(side, "\"input_checksum\": \"", "\"input_checksum\": \"X"), csv,
       json + "\"input_checksum\" is not 16 hex digits\n"},
      {replaced(side, "\"shard\": 2", "\"shard\": 1"), csv,
       "spectra-batch: p/part-2-of-3.csv: its side file says part 1 of 3\n"},
  };
  s_.put("out.csv", "old\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    s_.put("p/part-2-of-3.json", c.side);
    s_.put("p/part-2-of-3.csv", c.csv);
    const outcome got = merge({"p/part-0-of-3.csv", "p/part-1-of-3.csv", "p/part-2-of-3.csv"});
    EXPECT_EQ(got.status, "exit 1");
    // The part's own message, then that it is missing.
    EXPECT_TRUE(
        same_bytes("standard error", c.err + "spectra-batch: part 2 of 3 is missing\n", got.err));
    EXPECT_EQ(slurp(s_.work() / "out.csv"), "old\n");
  }
  // The three texts whose words come from the library or the part itself.
  s_.put("p/part-2-of-3.json", side.substr(0, side.size() / 2));
  EXPECT_NE(merge({"p/part-2-of-3.csv"}).err.find(json + "not JSON: parse error"),
            std::string::npos);
  s_.put("p/part-2-of-3.json", side);
  s_.put("p/part-2-of-3.csv", replaced(csv, "record,", "name,"));
  EXPECT_NE(merge({"p/part-0-of-3.csv", "p/part-1-of-3.csv", "p/part-2-of-3.csv"})
                .err.find("p/part-2-of-3.csv: its header differs from that of p/part-0-of-3.csv"),
            std::string::npos);
  s_.put("p/part-2-of-3.csv", csv.substr(0, csv.size() - 3));
  EXPECT_NE(merge({"p/part-0-of-3.csv", "p/part-1-of-3.csv", "p/part-2-of-3.csv"})
                .err.find("p/part-2-of-3.csv: cut short"),
            std::string::npos);
  EXPECT_EQ(slurp(s_.work() / "out.csv"), "old\n");
}

// A field with a comma, a quote, CR or LF is quoted, a quote inside doubled; others as they are.
TEST(csv_fields, quoted_as_rfc_4180_says) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain.AT2", "plain.AT2"},           {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"cr\rhere", "\"cr\rhere\""},
      {"lf\nhere", "\"lf\nhere\""},         {"", ""},
  };
  for (const auto& c : cases) {
    std::string line = "x,";
    batch::append_field(line, c.text);
    EXPECT_EQ(line, std::string("x,") + c.field) << escaped(c.text);
  }
}

// The same black-box: a record file whose name has a quote and a CR is named so in the output.
TEST(csv_fields, record_names_quoted_in_the_output) {
  scratch s;
  s.put("a\"b\rc.txt", "1\n2\n3\n");
  const outcome got =
      s.run(with_args({"--dt", "0.01", "-u", "m/s2", "-p", "0.1", "a\"b\rc.txt"}), "");
  ASSERT_EQ(got.status, "exit 0") << got.err;
  EXPECT_NE(got.out.find("\n\"a\"\"b\rc.txt\",0.05,0.1,"), std::string::npos) << escaped(got.out);
}

}  // namespace
}  // namespace spectra::black_box
