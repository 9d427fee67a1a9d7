// Where spectra-batch and spectra-plot write: standard output for -o -, a FIFO straight, a
// symbolic link's target replaced, a folder refused, for -o, the parts of --output-dir and the
// output of --merge alike; and the bound on -j.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/parallel.h"
#include "batch/options.h"
#include "black_box.h"

#ifndef SPECTRA_PLOT_BIN
#error "SPECTRA_PLOT_BIN must name the spectra-plot binary"
#endif

namespace spectra::black_box {
namespace {

launch program(const char* bin, std::vector<std::string> args) {
  launch how;
  how.bin = bin;
  how.args = std::move(args);
  return how;
}

launch batch(std::vector<std::string> args) { return program(SPECTRA_BIN, std::move(args)); }

const std::vector<std::string> one_record = {"--dt", "0.01",  "-u",     "m/s2",
                                             "-p",   "0.1,1", "one.txt"};

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The output of one record on standard output, as each -o spelling is compared with it.
std::string reference(const scratch& s) {
  const outcome got = s.run(batch(one_record), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  return got.out;
}

TEST(output_rules, dash_is_standard_output) {
  scratch s;
  s.put("one.txt", "1\n2\n3\n");
  const std::string want = reference(s);
  const outcome got = s.run(batch(with(one_record, {"-o", "-"})), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(got.out, want);
  EXPECT_EQ(s.listing(), std::vector<std::string>{"one.txt"}) << "a file named - was made";

  s.put("spectra.csv", want);
  const outcome plot = s.run(program(SPECTRA_PLOT_BIN, {"-o", "-", "spectra.csv"}), "");
  EXPECT_EQ(plot.status, "exit 0") << plot.err;
  EXPECT_TRUE(plot.out.starts_with("<?xml") || plot.out.starts_with("<svg")) << plot.out;
  EXPECT_EQ(s.listing(), (std::vector<std::string>{"one.txt", "spectra.csv"}));
}

// A folder given as the output, with or without its slash, or as a part's or the merge's
// output, is refused with status 1 and left as it was.
TEST(output_rules, folders_are_refused) {
  scratch s;
  s.put("one.txt", "1\n2\n3\n");
  s.put("d/keep", "kept\n");
  s.put("parts/part-0-of-1.csv/keep", "kept\n");
  const std::string want = reference(s);
  s.put("p/part-0-of-1.csv", want);
  s.put("p/part-0-of-1.json", "{}");
  struct {
    const char* bin;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {SPECTRA_BIN, with(one_record, {"-o", "d"}), "spectra-batch: d: is a directory\n"},
      {SPECTRA_BIN, with(one_record, {"-o", "d/"}), "spectra-batch: d/: is a directory\n"},
      {SPECTRA_BIN, with(one_record, {"-o", "new/"}), "spectra-batch: new/: is a directory\n"},
      {SPECTRA_BIN, with(one_record, {"--shard", "0/1", "--output-dir", "parts"}),
       "spectra-batch: parts/part-0-of-1.csv: is a directory\n"},
      {SPECTRA_PLOT_BIN, {"-o", "d", "p/part-0-of-1.csv"}, "spectra-plot: d: is a directory\n"},
      {SPECTRA_PLOT_BIN, {"-o", "d/", "p/part-0-of-1.csv"}, "spectra-plot: d/: is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const outcome got = s.run(program(c.bin, c.args), "");
    EXPECT_EQ(got.status, "exit 1");
    EXPECT_TRUE(same_bytes("standard error", c.err, got.err));
    EXPECT_EQ(slurp(s.work() / "d" / "keep"), "kept\n");
    EXPECT_EQ(s.listing(), (std::vector<std::string>{"d", "one.txt", "p", "parts"}));
  }
}

// A symbolic link is followed: its target, in another folder, gets the output, and the link
// stays; a FIFO gets the bytes straight and stays a FIFO. For -o, the merge and spectra-plot.
TEST(output_rules, links_followed_and_fifos_written_straight) {
  scratch s;
  s.put("one.txt", "1\n2\n3\n");
  s.put("elsewhere/real.csv", "old\n");
  const std::string want = reference(s);
  ASSERT_EQ(::symlink("elsewhere/real.csv", (s.work() / "link.csv").c_str()), 0);
  ASSERT_EQ(::mkfifo((s.work() / "pipe").c_str(), 0600), 0);

  outcome got = s.run(batch(with(one_record, {"-o", "link.csv"})), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(slurp(s.work() / "elsewhere" / "real.csv"), want);
  EXPECT_TRUE(fs::is_symlink(s.work() / "link.csv"));

  // Opened for reading first, without waiting, so that the program's open finds a reader.
  const auto through_pipe = [&](const launch& how) {
    const int reader = ::open((s.work() / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0);
    ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    const outcome ran = s.run(how, "");
    EXPECT_EQ(ran.status, "exit 0") << ran.err;
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
      bytes.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(s.work() / "pipe"));
    return bytes;
  };
  EXPECT_EQ(through_pipe(batch(with(one_record, {"-o", "pipe"}))), want);

  ASSERT_EQ(s.run(batch(with(one_record, {"--shard", "0/1", "--output-dir", "parts"})), "").status,
            "exit 0");
  EXPECT_EQ(through_pipe(batch({"--merge", "parts/part-0-of-1.csv", "-o", "pipe"})), want);
  std::filesystem::remove(s.work() / "elsewhere" / "real.csv");
  got = s.run(batch({"--merge", "parts/part-0-of-1.csv", "-o", "link.csv"}), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(slurp(s.work() / "elsewhere" / "real.csv"), want);

  const std::string svg = through_pipe(program(SPECTRA_PLOT_BIN, {"-o", "pipe", "link.csv"}));
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  got = s.run(program(SPECTRA_PLOT_BIN, {"-o", "link.csv", "parts/part-0-of-1.csv"}), "");
  EXPECT_EQ(got.status, "exit 0") << got.err;
  EXPECT_EQ(slurp(s.work() / "elsewhere" / "real.csv"), svg);
  EXPECT_TRUE(fs::is_symlink(s.work() / "link.csv"));
  EXPECT_EQ(s.listing(),
            (std::vector<std::string>{"elsewhere", "link.csv", "one.txt", "parts", "pipe"}));
}

// Renders `text` as a terminal shows it: CR back to the line's start, LF to a new line, each
// character over what was there; the lines' trailing blanks dropped.
std::vector<std::string> on_screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (const char ch : text) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      lines.emplace_back();
      col = 0;
    } else {
      std::string& l = lines.back();
      if (l.size() <= col) l.resize(col + 1, ' ');
      l[col++] = ch;
    }
  }
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// With --progress, each message stands on a line of its own and the bar is drawn again under it;
// the last bar stays, its line ended. Without a message after it, the screen reads the messages
// in order, then the bar.
TEST(progress, messages_on_their_own_lines_the_bar_under_them) {
  scratch s;
  std::vector<std::string> args = {"--dt", "0.01", "-u", "m/s2",      "-p",
                                   "0.1",  "-j",   "1",  "--progress"};
  std::vector<std::string> messages;
  for (int k = 0; k < 150; ++k) {
    const std::string name = "r" + std::to_string(k) + ".txt";
    // Bad files in the first chunk and in later ones, after a bar has been drawn.
    const bool bad = k == 3 || k == 70 || k == 71 || k == 140;
    s.put(name, bad ? "" : "1\n2\n3\n");
    if (bad) messages.push_back("spectra-batch: " + name + ": empty file");
    args.push_back(name);
  }
  const outcome got = s.run(batch(args), "");
  EXPECT_EQ(got.status, "exit 1");
  const std::vector<std::string> screen = on_screen(got.err);
  ASSERT_EQ(screen.size(), messages.size() + 1) << escaped(got.err);
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(screen[i], messages[i]);
  EXPECT_TRUE(screen.back().starts_with("[##############################] 150/150 files"))
      << screen.back();
  EXPECT_TRUE(got.err.ends_with("\n"));
}

// By default unreadable inputs are named and the rest written, status 1, as --help says; with
// --strict nothing is written and an old output stays, for -o and for a shard's part.
TEST(strict, any_failed_input_writes_nothing) {
  scratch s;
  s.put("good.txt", "1\n2\n3\n");
  s.put("bad.txt", "");
  s.put("out.csv", "old\n");
  const std::vector<std::string> args = {"--dt", "0.01", "-u",       "m/s2",
                                         "-p",   "0.1",  "good.txt", "bad.txt"};
  outcome got = s.run(batch(with(args, {"--strict", "-o", "out.csv"})), "");
  EXPECT_EQ(got.status, "exit 1");
  EXPECT_TRUE(same_bytes("standard error",
                         "spectra-batch: bad.txt: empty file\n"
                         "spectra-batch: --strict: an input failed: the output is not written\n",
                         got.err));
  EXPECT_EQ(slurp(s.work() / "out.csv"), "old\n");
  got = s.run(batch(with(args, {"--strict", "--shard", "0/1", "--output-dir", "p"})), "");
  EXPECT_EQ(got.status, "exit 1");
  EXPECT_FALSE(fs::exists(s.work() / "p" / "part-0-of-1.csv"));
  EXPECT_EQ(s.listing(), (std::vector<std::string>{"bad.txt", "good.txt", "out.csv", "p"}));

  got = s.run(batch(with(args, {"-o", "out.csv"})), "");
  EXPECT_EQ(got.status, "exit 1");
  EXPECT_TRUE(same_bytes("standard error", "spectra-batch: bad.txt: empty file\n", got.err));
  EXPECT_EQ(split_lines(slurp(s.work() / "out.csv")).size(), 2U);
  const outcome help = s.run(batch({"--help"}), "");
  EXPECT_NE(help.out.find("--strict"), std::string::npos);
  EXPECT_NE(help.out.find("the rest are written"), std::string::npos);
}

// -j asks for at most as many threads as there are processors: 100000 starts no more.
TEST(output_rules, jobs_bounded_by_the_processors) {
  std::vector<std::string> args = {"spectra-batch", "--dt", "0.01", "-j", "100000", "one.txt"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const batch::parsed p = batch::parse_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(p.run.has_value());
  EXPECT_EQ(p.run->jobs, base::processors_available());
}

}  // namespace
}  // namespace spectra::black_box
