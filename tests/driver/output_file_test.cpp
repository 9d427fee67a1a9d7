// Black-box tests of the spectrum table file: layout, opening and closing, ends of a run.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "black_box.h"

#ifndef SPECTRA_CASES_DIR
#error "SPECTRA_CASES_DIR must name the folder of golden cases"
#endif

namespace spectra::black_box {
namespace {

constexpr const char* answers = "t.txt\n0.05\nout.csv\n";
constexpr int first_index = 10;
constexpr int last_index = 3000;
constexpr int records = 21;
constexpr std::size_t header_length = 640;
constexpr std::size_t data_length = 575;
constexpr std::size_t file_size = 1'723'457;

// The realistic table of the golden case; the checks here hold whatever its golden file says.
const fs::path realistic_table =
    fs::path(SPECTRA_CASES_DIR) / "spectrum_table_400_rows/files/t.txt";

std::string expected_header() {
  std::string h = " period(s)";
  for (const char* label : {",Acc", ",Vel", ",Dis"}) {
    for (int k = 0; k < records; ++k) h += std::string("      ") + label;
  }
  return h;
}

// The period field of index j, built from j * 5 thousandths so no float rounding is involved.
std::string period_field(int j) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%03d0", j * 5 / 1000, j * 5 % 1000);
  const std::string text = buf;
  return std::string(8 - std::min<std::size_t>(text.size(), 8), ' ') + text;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Checks the layout every spectrum table has, whatever its values, and returns the 63 spectrum
// fields of each data line. Each kind of fault is reported at its first line only.
std::vector<std::vector<std::string>> spectrum_fields(const std::string& file) {
  EXPECT_EQ(file.size(), file_size);
  const auto lines = split_lines(file);
  EXPECT_EQ(lines.size(), 1u + (last_index - first_index + 1));
  if (lines.empty()) return {};
  EXPECT_TRUE(same_bytes("header line", expected_header() + "\n", lines[0]));
  EXPECT_EQ(expected_header().size(), header_length);

  std::vector<std::vector<std::string>> rows;
  bool shape_ok = true;
  bool period_ok = true;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int j = first_index + static_cast<int>(i) - 1;
    const bool shape = line.size() == data_length + 1 && line.back() == '\n' &&
                       std::count(line.begin(), line.end(), ',') == 63;
    if (!shape && shape_ok) {
      ADD_FAILURE() << "data line " << i << " (" << line.size() << " bytes) is not 575 characters"
                    << " with 63 commas and a line end: \"" << escaped(line) << "\"";
      shape_ok = false;
    }
    if (!shape) continue;
    auto fields = split_fields(line.substr(0, data_length));
    if (fields[0] != period_field(j) && period_ok) {
      ADD_FAILURE() << "data line " << i << " has period \"" << fields[0] << "\", expected \""
                    << period_field(j) << "\"";
      period_ok = false;
    }
    fields.erase(fields.begin());
    rows.push_back(std::move(fields));
  }
  EXPECT_TRUE(lines.size() < 2 || lines[1].starts_with("  0.0500,")) << escaped(lines[1]);
  EXPECT_TRUE(lines.back().starts_with(" 15.0000,")) << escaped(lines.back());
  return rows;
}

// Returns `table` with column k of every row replaced by column `from` (column 0 is the time).
std::string with_column_copied(const std::string& table, int from, int k) {
  const auto lines = split_lines(table);
  std::string out = lines.empty() ? std::string() : lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    line.pop_back();
    auto fields = split_fields(line);
    fields[static_cast<std::size_t>(k)] = fields[static_cast<std::size_t>(from)];
    for (std::size_t f = 0; f < fields.size(); ++f) out += (f ? "," : "") + fields[f];
    out += '\n';
  }
  return out;
}

std::string transcript_for(int nn, const char* dt_item) {
  return transcript(" nn and DT= " + std::to_string(nn) + "  " + dt_item);
}

TEST(spectrum_file, layout_of_a_realistic_run) {
  scratch s;
  s.put("t.txt", slurp(realistic_table));
  const outcome got = s.run(answers);
  EXPECT_TRUE(same_bytes("standard output", transcript_for(400, "0.00999999978"), got.out));
  EXPECT_TRUE(same_bytes("standard error", "", got.err));
  EXPECT_EQ(got.status, "exit 0");
  const auto rows = spectrum_fields(slurp(s.work() / "out.csv"));
  // Peaks are magnitudes and this table's stay far below the field's limit.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const auto& field : rows[i]) {
      if (field.size() != 8 || field.find_first_of("-*") != std::string::npos) {
        FAIL() << "data line " << i + 1 << " has the field \"" << field << "\"";
      }
    }
  }
}

// The sweep starts while the table is read when the damping's answer is already at hand, and
// after it otherwise (here 70000 blank lines put the answer past the first read of standard
// input): the console and the file are the same bytes either way.
TEST(spectrum_file, sweep_during_the_read_writes_what_the_sweep_after_it_writes) {
  scratch s;
  s.put("t.txt", slurp(realistic_table));
  const outcome early = s.run(answers);
  const std::string early_file = slurp(s.work() / "out.csv");
  const outcome late = s.run("t.txt\n" + std::string(70000, '\n') + "0.05\nout.csv\n");
  EXPECT_EQ(early.status, "exit 0");
  EXPECT_TRUE(same_bytes("standard output", early.out, late.out));
  EXPECT_TRUE(same_bytes("standard error", early.err, late.err));
  EXPECT_EQ(early.status, late.status);
  EXPECT_TRUE(same_bytes("out.csv", early_file, slurp(s.work() / "out.csv")));
}

TEST(spectrum_file, identical_records_give_identical_spectra) {
  constexpr int copy = 17;
  constexpr int source = 4;
  scratch s;
  s.put("t.txt", with_column_copied(slurp(realistic_table), source, copy));
  const outcome got = s.run(answers);
  EXPECT_EQ(got.status, "exit 0");
  const auto rows = spectrum_fields(slurp(s.work() / "out.csv"));
  ASSERT_FALSE(rows.empty());
  bool nonzero = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int spectrum = 0; spectrum < 3; ++spectrum) {
      const auto at = [&](int record) {
        return rows[i][static_cast<std::size_t>(spectrum * records + record - 1)];
      };
      ASSERT_EQ(at(copy), at(source)) << "data line " << i + 1 << ", spectrum " << spectrum + 1;
      nonzero = nonzero || at(source) != "    0.00";
    }
  }
  EXPECT_TRUE(nonzero) << "the compared columns hold only zeros, so the check proves nothing";
}

// Tables on which the oscillator makes no step, or steps with dt = 0: every peak is the same value.
TEST(spectrum_file, degenerate_tables_fill_every_field_alike) {
  struct degenerate {
    const char* name;
    std::string table;
    int nn;
    const char* dt_item;
    const char* field;
  };
  const degenerate cases[] = {
      {"header only", make_table(0, 0.01, 2), 0, "0.", "    0.00"},
      {"one row", make_table(1, 0.01, 2), 1, "0.", "    0.00"},
      {"first two times equal", make_table(50, 0.0, 2), 50, "0.", "     nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    s.put("t.txt", c.table);
    const outcome got = s.run(answers);
    EXPECT_TRUE(same_bytes("standard output", transcript_for(c.nn, c.dt_item), got.out));
    EXPECT_EQ(got.status, "exit 0");
    const auto rows = spectrum_fields(slurp(s.work() / "out.csv"));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto odd = std::find_if(rows[i].begin(), rows[i].end(),
                                    [&](const std::string& f) { return f != c.field; });
      ASSERT_TRUE(odd == rows[i].end()) << "data line " << i + 1 << " has \"" << *odd << "\"";
    }
  }
}

TEST(output_opening, existing_file_is_replaced_exactly) {
  const std::string table = make_table(3, 0.02, 2);
  scratch fresh;
  fresh.put("t.txt", table);
  ASSERT_EQ(fresh.run(answers).status, "exit 0");
  const std::string expected = slurp(fresh.work() / "out.csv");
  ASSERT_EQ(expected.size(), file_size);

  struct existing {
    const char* name;
    std::string bytes;
  };
  std::string longer;
  while (longer.size() < file_size + 500'000) longer += "an older and longer spectrum table line\n";
  const existing cases[] = {{"longer", longer}, {"shorter", "old\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    s.put("t.txt", table);
    s.put("out.csv", c.bytes);
    const outcome got = s.run(answers);
    EXPECT_TRUE(same_bytes("standard error", "", got.err));
    EXPECT_EQ(got.status, "exit 0");
    EXPECT_EQ(fs::file_size(s.work() / "out.csv"), file_size);
    EXPECT_TRUE(same_bytes("spectrum table", expected, slurp(s.work() / "out.csv")));
  }
}

// Makes a file readable but not writable for as long as it lives. Root ignores modes, so for root
// this is the immutable attribute (what chattr +i sets), which is always cleared again.
class read_only {
 public:
  explicit read_only(const fs::path& path) : path_(path) {
    if (::geteuid() != 0) {
      fs::permissions(path_,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      return;
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    const int immutable = flags_ | FS_IMMUTABLE_FL;
    if (::ioctl(fd_, FS_IOC_SETFLAGS, &immutable) != 0) failure_ = std::strerror(errno);
  }
  read_only(const read_only&) = delete;
  read_only& operator=(const read_only&) = delete;
  ~read_only() {
    if (fd_ >= 0) {
      if (failure_.empty() && ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_) != 0) {
        ADD_FAILURE() << "cannot clear the immutable attribute of " << path_ << ": "
                      << std::strerror(errno);
      }
      ::close(fd_);
    }
  }

  // Returns why the file could not be made read-only, or an empty text.
  const std::string& failure() const { return failure_; }

 private:
  fs::path path_;
  int fd_ = -1;
  int flags_ = 0;
  std::string failure_;
};

TEST(output_opening, read_only_file_stops_and_stays) {
  scratch s;
  s.put("t.txt", make_table(3, 0.02, 2));
  const std::string old = "an older spectrum table\n";
  s.put("out.csv", old);
  read_only guard(s.work() / "out.csv");
  if (!guard.failure().empty()) {
    GTEST_SKIP() << "cannot set the immutable attribute in " << s.work() << " (" << guard.failure()
                 << "), and nothing else keeps root from writing a file";
  }
  const outcome got = s.run(answers);
  EXPECT_TRUE(same_bytes("standard output", transcript_for(3, "0.0199999996"), got.out));
  EXPECT_TRUE(same_bytes("standard error",
                         "write start: can't write file\n"
                         "apparent state: unit 11 named out.csv\n"
                         "last format: (64(A10))\n"
                         "lately writing sequential formatted external IO\n",
                         got.err));
  EXPECT_EQ(got.status, "signal 6");
  EXPECT_TRUE(same_bytes("existing file", old, slurp(s.work() / "out.csv")));
}

// The first processor this test may run on; the child gets it alone.
int first_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return cpu;
    }
  }
  return 0;
}

// Polls until `path` exists; false if the child ends first or the safety limit passes.
bool wait_for_file(running& child, const fs::path& path) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < limit) {
    if (fs::exists(path)) return true;
    if (child.ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The output file appears before the sweep starts and the header stays in the program's buffer
// until the close, so neither says the sweep is running: a fixed delay after the file appears
// does, since on one processor the sweep of a full table lasts over a second. A run that ended
// before its signal proves nothing and is run again.
constexpr auto into_the_sweep = std::chrono::milliseconds(300);
constexpr int attempts = 4;

// Starts `how` on the full table and signals it `sig` once it is in the sweep; returns the
// outcome, or nothing when the run ended on its own before the signal surely found it.
std::optional<outcome> signal_in_sweep(const scratch& s, const launch& how, int sig) {
  running child = s.start(how, answers);
  if (!wait_for_file(child, s.work() / "out.csv")) {
    child.send(SIGKILL);  // hung before its output opened: end it, then report
    const outcome got = child.wait();
    ADD_FAILURE() << "the run ended before the output file appeared: " << got.status << ", "
                  << escaped(got.err);
    return got;
  }
  std::this_thread::sleep_for(into_the_sweep);
  if (child.ended()) return std::nullopt;
  child.send(sig);
  // Alive well after the signal was sent: the signal found it running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool survived = !child.ended();
  const outcome got = child.wait();
  if (!survived && got.status == "exit 0") return std::nullopt;
  return got;
}

TEST(ends_of_run, signal_during_sweep_leaves_header_alone) {
  struct stop {
    int sig;
    const char* text;
  };
  const stop stops[] = {{SIGINT, "Interrupt\n"}, {SIGTERM, "Killed\n"}};
  const std::string table = make_table(33000, 0.01, 2);
  launch how;
  how.cpu = first_cpu();
  for (const stop& k : stops) {
    SCOPED_TRACE(k.text);
    std::optional<outcome> got;
    for (int attempt = 0; attempt < attempts && !got; ++attempt) {
      scratch s;
      s.put("t.txt", table);
      got = signal_in_sweep(s, how, k.sig);
      if (!got) continue;
      EXPECT_TRUE(same_bytes("standard output", transcript_for(33000, "0.00999999978"), got->out));
      EXPECT_TRUE(same_bytes("standard error", k.text, got->err));
      EXPECT_EQ(got->status, "exit 1");
      EXPECT_TRUE(
          same_bytes("spectrum table", expected_header() + "\n", slurp(s.work() / "out.csv")));
    }
    EXPECT_TRUE(got) << "every run ended before its signal";
  }
}

// An interrupt ignored when the program starts (a background job) stays ignored through the
// sweep, whose threads must not bring the default action back: the run completes.
TEST(ends_of_run, ignored_interrupt_stays_ignored_through_the_sweep) {
  const std::string table = make_table(33000, 0.01, 2);
  launch how;
  how.cpu = first_cpu();
  how.interrupt_ignored = true;
  std::optional<outcome> got;
  for (int attempt = 0; attempt < attempts && !got; ++attempt) {
    scratch s;
    s.put("t.txt", table);
    got = signal_in_sweep(s, how, SIGINT);
    if (!got) continue;
    EXPECT_TRUE(same_bytes("standard output", transcript_for(33000, "0.00999999978"), got->out));
    EXPECT_TRUE(same_bytes("standard error", "", got->err));
    EXPECT_EQ(got->status, "exit 0");
    spectrum_fields(slurp(s.work() / "out.csv"));
  }
  EXPECT_TRUE(got) << "every run ended before its signal";
}

}  // namespace
}  // namespace spectra::black_box
