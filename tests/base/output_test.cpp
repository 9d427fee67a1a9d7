// The output file as the programs write it: what each kind of path gets, a file without a name
// until the commit, every system call of a write and commit failing in turn, a failure of the
// background sync failing the commit, and a large output it replaces whole until the commit.
#include "base/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/sys_faults.h"

namespace spectra::base {
namespace {

namespace fs = std::filesystem;

long made(sys::call kind) { return sys::calls_made()[static_cast<std::size_t>(kind)]; }

// A fresh folder, removed with everything in it at the end.
class folder {
 public:
  folder() {
    std::string pattern = ::testing::TempDir() + "output_test_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename());
    return names;
  }

 private:
  fs::path path_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The background sync's failure is the commit's: no later fsync of the descriptor would report
// it, and the file would be renamed into place with its data lost.
TEST(output_file, failed_background_sync_fails_the_commit) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "out.csv").string();
  output_file out;
  ASSERT_EQ(out.open(path), "");
  const long before = made(sys::call::fdatasync);
  sys::arm({sys::call::fdatasync, before + 1, EIO});
  const std::string piece(1 << 20, 'x');
  for (std::size_t written = 0; written <= durable_step; written += piece.size())
    ASSERT_EQ(out.write(piece), "");
  // The sync runs on its own thread; the commit must come after it.
  while (made(sys::call::fdatasync) == before) std::this_thread::yield();
  EXPECT_EQ(out.commit(), path + ": Input/output error");
  sys::arm({});
  EXPECT_TRUE(dir.listing().empty()) << "a file was left";
}

// The output is made durable before it takes its name, and a failed fsync or close of it fails
// the commit: the old output (or none) stays, and no other file.
TEST(output_file, failed_fsync_or_close_fails_the_commit) {
  for (const sys::call kind : {sys::call::fsync, sys::call::close}) {
    for (const bool unnamed : {true, false}) {
      for (const bool old : {false, true}) {
        SCOPED_TRACE(std::string(sys::call_names[static_cast<std::size_t>(kind)]) +
                     (unnamed ? "" : ", named") + (old ? ", over an old output" : ""));
        folder dir;
        ASSERT_FALSE(dir.path().empty());
        const fs::path path = dir.path() / "out.csv";
        if (old) std::ofstream(path) << "old\n";
        sys::refuse_unnamed(!unnamed);
        output_file out;
        ASSERT_EQ(out.open(path.string()), "");
        ASSERT_EQ(out.write("new\n"), "");
        // The commit's first call of the kind is the output's own.
        sys::arm({kind, made(kind) + 1, EIO});
        EXPECT_EQ(out.commit(), path.string() + ": Input/output error");
        sys::arm({});
        sys::refuse_unnamed(false);
        if (old) {
          EXPECT_EQ(slurp(path), "old\n");
        } else {
          EXPECT_FALSE(fs::exists(path));
        }
        EXPECT_EQ(dir.listing().size(), old ? 1U : 0U) << "a file was left";
      }
    }
  }
}

// A large output is held over the rename and freed after the process ends: before the commit it
// is whole, after it the new bytes are in its place and nothing else is left.
TEST(output_file, replaced_large_output_stays_whole_until_the_commit) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path path = dir.path() / "out.csv";
  const std::string old_bytes(static_cast<std::size_t>(large_output) + 1, 'o');
  std::ofstream(path, std::ios::binary) << old_bytes;
  output_file out;
  ASSERT_EQ(out.open(path.string()), "");
  ASSERT_EQ(out.write("new bytes\n"), "");
  EXPECT_EQ(slurp(path), old_bytes);
  ASSERT_EQ(out.commit(), "");
  EXPECT_EQ(slurp(path), "new bytes\n");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"out.csv"});
}

// Writes `text` to `path` through an output file; returns the first failure, or an empty text.
std::string put(const std::string& path, std::string_view text) {
  output_file out;
  std::string why = out.open(path);
  if (why.empty()) why = out.write(text);
  if (why.empty()) why = out.commit();
  return why;
}

// A path that is a folder, or names one, is refused and left as it was.
TEST(output_file, folders_are_refused) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  fs::create_directory(dir.path() / "d");
  fs::create_symlink("d", dir.path() / "to_d");
  for (const std::string name : {"d", "d/", "to_d", "to_d/", "missing/"}) {
    const std::string path = (dir.path() / name).string();
    EXPECT_EQ(put(path, "x\n"), path + ": is a directory");
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "d"));
  EXPECT_EQ(dir.listing().size(), 2U);
}

// A FIFO is written straight: the reader gets the bytes, and the FIFO is still there, a FIFO.
TEST(output_file, fifo_is_written_straight) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading first, without waiting, so that the writer's open finds a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(put(fifo.string(), "through the pipe\n"), "");
  char buf[64];
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"pipe"});
}

// A character device is written straight and stays the device: a null device made here, as
// writing to the system's own would harm it if this went wrong.
TEST(output_file, character_device_is_written_straight) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path node = dir.path() / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  EXPECT_EQ(put(node.string(), "gone\n"), "");
  struct stat st {};
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"null"});
}

// A symbolic link is followed, through a chain and across folders: its target is replaced (or
// made), the links stay links, and nothing else is left in either folder.
TEST(output_file, symbolic_links_are_followed) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  std::ofstream(dir.path() / "b" / "real.csv") << "old\n";
  fs::create_symlink("../b/real.csv", dir.path() / "a" / "first");
  fs::create_symlink((dir.path() / "a" / "first").string(), dir.path() / "a" / "second");
  fs::create_symlink("../b/new.csv", dir.path() / "a" / "dangling");
  EXPECT_EQ(put((dir.path() / "a" / "second").string(), "new\n"), "");
  EXPECT_EQ(put((dir.path() / "a" / "dangling").string(), "made\n"), "");
  EXPECT_EQ(slurp(dir.path() / "b" / "real.csv"), "new\n");
  EXPECT_EQ(slurp(dir.path() / "b" / "new.csv"), "made\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "a" / "first"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "a" / "second"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "a" / "dangling"));
  EXPECT_EQ(fs::directory_iterator(dir.path() / "a") == fs::directory_iterator(), false);
  std::vector<std::string> in_b;
  for (const auto& e : fs::directory_iterator(dir.path() / "b"))
    in_b.push_back(e.path().filename());
  std::sort(in_b.begin(), in_b.end());
  EXPECT_EQ(in_b, (std::vector<std::string>{"new.csv", "real.csv"}));
  fs::create_symlink("loop", dir.path() / "loop");
  const std::string loop = (dir.path() / "loop").string();
  EXPECT_EQ(put(loop, "x"), loop + ": " + std::strerror(ELOOP));
}

// Until the commit the output has no name: the folder holds the old file alone, and a run killed
// then leaves nothing. The file gets the mode a new file gets.
TEST(output_file, no_name_until_the_commit) {
  folder dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path path = dir.path() / "out.csv";
  std::ofstream(path) << "old\n";
  output_file out;
  ASSERT_EQ(out.open(path.string()), "");
  ASSERT_EQ(out.write("new\n"), "");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(slurp(path), "old\n");
  ASSERT_EQ(out.commit(), "");
  EXPECT_EQ(slurp(path), "new\n");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"out.csv"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

struct fault_case {
  sys::call kind;
  bool unnamed;           // the file system makes files without a name
  std::size_t old_bytes;  // of a file of the output's name before, or none with 0
  std::size_t bytes;      // of the new output
  bool via_link;          // the path is a symbolic link to the output
};

void PrintTo(const fault_case& c, std::ostream* os) {
  *os << sys::call_names[static_cast<std::size_t>(c.kind)] << (c.unnamed ? "" : " named")
      << " over " << c.old_bytes << " old bytes, " << c.bytes << " new"
      << (c.via_link ? " through a link" : "");
}

class output_faults : public testing::TestWithParam<fault_case> {};

// Every call of one kind that a write and commit make fails in turn, with each error: the commit
// either succeeds with the new bytes in place, or fails, naming the path, with the old output (or
// none) in place; no other file is ever left, and the new file has its usual mode.
TEST_P(output_faults, each_failing_call_leaves_the_old_output_or_the_new) {
  const fault_case c = GetParam();
  const std::string old_bytes(c.old_bytes, 'o');
  std::string new_bytes(c.bytes, 'n');
  for (std::size_t i = 99; i < new_bytes.size(); i += 100) new_bytes[i] = '\n';
  const std::size_t piece = std::min<std::size_t>(std::size_t{1} << 20, c.bytes / 5 + 1);
  const auto prepare = [&](const folder& dir) {
    if (c.old_bytes > 0) std::ofstream(dir.path() / "out.csv") << old_bytes;
    if (c.via_link) fs::create_symlink("out.csv", dir.path() / "link");
    return dir.path() / (c.via_link ? "link" : "out.csv");
  };
  const auto attempt = [&](const fs::path& path, const sys::fault& f) {
    output_file out;
    sys::arm(f);
    std::string why = out.open(path.string());
    for (std::size_t at = 0; why.empty() && at < new_bytes.size(); at += piece)
      why = out.write(std::string_view(new_bytes).substr(at, piece));
    if (why.empty()) why = out.commit();
    out.discard();
    sys::arm({});
    return why;
  };
  sys::refuse_unnamed(!c.unnamed);
  const auto kind = static_cast<std::size_t>(c.kind);
  long calls = 0;
  {
    folder dir;
    ASSERT_FALSE(dir.path().empty());
    const long before = sys::calls_made()[kind];
    ASSERT_EQ(attempt(prepare(dir), {}), "");
    calls = sys::calls_made()[kind] - before;
  }
  ASSERT_GT(calls, 0) << "no such call is made";
  const std::vector<int> errors = c.kind == sys::call::write
                                      ? std::vector<int>{ENOSPC, EIO, EINTR, 0}
                                      : std::vector<int>{EIO, EINTR};
  int injected = 0;
  for (long nth = 1; nth <= calls; ++nth) {
    for (const int err : errors) {
      SCOPED_TRACE("call " + std::to_string(nth) + " " + (err == 0 ? "short" : std::strerror(err)));
      folder dir;
      ASSERT_FALSE(dir.path().empty());
      const fs::path path = prepare(dir);
      const fs::path file = dir.path() / "out.csv";
      const std::string why = attempt(path, {c.kind, sys::calls_made()[kind] + nth, err, 0});
      ++injected;
      if (why.empty()) {
        EXPECT_EQ(slurp(file), new_bytes);
        struct stat st {};
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
      } else {
        EXPECT_TRUE(why.starts_with(path.string() + ": ")) << why;
        if (c.old_bytes > 0) {
          EXPECT_TRUE(slurp(file) == old_bytes) << why;
        } else {
          EXPECT_FALSE(fs::exists(file)) << why;
        }
      }
      const std::size_t files = (c.old_bytes > 0 || why.empty() ? 1U : 0U) + (c.via_link ? 1 : 0);
      EXPECT_EQ(dir.listing().size(), files) << "a file was left";
    }
  }
  sys::refuse_unnamed(false);
  std::printf("%s: %d injected faults\n", testing::PrintToString(c).c_str(), injected);
}

std::vector<fault_case> fault_cases() {
  std::vector<fault_case> cases;
  using sys::call;
  constexpr std::size_t some = 300'000;
  for (const call kind : {call::open, call::write, call::close, call::fsync, call::stat,
                          call::fchmod, call::link, call::rename}) {
    for (const bool unnamed : {true, false}) {
      for (const std::size_t old_bytes : {std::size_t{0}, std::size_t{4}}) {
        if (kind == call::link && !unnamed) continue;
        if (kind == call::fchmod && unnamed) continue;
        if (kind == call::rename && unnamed && old_bytes == 0) continue;
        cases.push_back({kind, unnamed, old_bytes, some, false});
      }
    }
  }
  // Past the background sync's step twice, so that it runs while the writing goes on.
  for (const call kind : {call::sync_file_range, call::fdatasync})
    cases.push_back({kind, true, 4, 2 * durable_step + 100, false});
  // A large old output, held over the rename and freed by a helper process.
  for (const call kind : {call::fstat, call::pipe, call::fork}) {
    for (const bool unnamed : {true, false})
      cases.push_back({kind, unnamed, static_cast<std::size_t>(large_output) + 1, 1000, false});
  }
  for (const call kind : {call::stat, call::readlink}) cases.push_back({kind, true, 4, 1000, true});
  return cases;
}

std::string case_name(const testing::TestParamInfo<fault_case>& info) {
  const fault_case& c = info.param;
  return std::string(sys::call_names[static_cast<std::size_t>(c.kind)]) +
         (c.unnamed ? "" : "_named") + (c.old_bytes > 0 ? "_over_old" : "") +
         (c.via_link ? "_via_link" : "");
}

INSTANTIATE_TEST_SUITE_P(calls, output_faults, testing::ValuesIn(fault_cases()), case_name);

// Two outputs committed together, each with or without an old file, on a file system with or
// without files that have no name: every call of each kind that the writes and the commit make
// fails in turn; then both new files are in place, or both old ones (or none where there was
// none), and no other file is left.
TEST(output_together, each_failing_call_leaves_both_old_or_both_new) {
  using sys::call;
  struct start {
    bool unnamed;
    bool old_a, old_b;
  };
  int injected = 0;
  for (const start st :
       {start{true, true, true}, start{true, true, false}, start{true, false, true},
        start{false, true, true}, start{false, false, true}}) {
    sys::refuse_unnamed(!st.unnamed);
    const auto prepare = [&](const folder& dir) {
      if (st.old_a) std::ofstream(dir.path() / "a.csv") << "old a\n";
      if (st.old_b) std::ofstream(dir.path() / "b.svg") << "old b\n";
    };
    const auto attempt = [](const folder& dir, const sys::fault& f) {
      output_file a, b;
      sys::arm(f);
      std::string why = a.open((dir.path() / "a.csv").string());
      if (why.empty()) why = a.write("new a\n");
      if (why.empty()) why = b.open((dir.path() / "b.svg").string());
      if (why.empty()) why = b.write("new b\n");
      if (why.empty()) why = commit_together({&a, &b});
      sys::arm({});
      return why;
    };
    for (const call kind : {call::open, call::write, call::close, call::fsync, call::stat,
                            call::fchmod, call::link, call::rename, call::unlink}) {
      const auto k = static_cast<std::size_t>(kind);
      long calls = 0;
      {
        folder dir;
        ASSERT_FALSE(dir.path().empty());
        prepare(dir);
        const long before = sys::calls_made()[k];
        ASSERT_EQ(attempt(dir, {}), "");
        calls = sys::calls_made()[k] - before;
        EXPECT_EQ(slurp(dir.path() / "a.csv"), "new a\n");
        EXPECT_EQ(slurp(dir.path() / "b.svg"), "new b\n");
        EXPECT_EQ(dir.listing().size(), 2u);
      }
      for (long nth = 1; nth <= calls; ++nth) {
        for (const int err : {EIO, EINTR}) {
          SCOPED_TRACE(std::string(sys::call_names[k]) + " call " + std::to_string(nth) + ", " +
                       std::strerror(err) + (st.unnamed ? "" : ", named") +
                       (st.old_a ? ", old a" : "") + (st.old_b ? ", old b" : ""));
          folder dir;
          prepare(dir);
          const std::string why = attempt(dir, {kind, sys::calls_made()[k] + nth, err, 0});
          ++injected;
          const auto is = [&](const char* name, bool old, const char* bytes) {
            return old ? slurp(dir.path() / name) == std::string("old ") + bytes
                       : !fs::exists(dir.path() / name);
          };
          if (why.empty()) {
            EXPECT_EQ(slurp(dir.path() / "a.csv"), "new a\n");
            EXPECT_EQ(slurp(dir.path() / "b.svg"), "new b\n");
          } else {
            EXPECT_TRUE(is("a.csv", st.old_a, "a\n")) << why;
            EXPECT_TRUE(is("b.svg", st.old_b, "b\n")) << why;
          }
          const std::size_t files = why.empty() ? 2 : (st.old_a ? 1 : 0) + (st.old_b ? 1 : 0);
          EXPECT_EQ(dir.listing().size(), files) << "a file was left";
        }
      }
    }
  }
  sys::refuse_unnamed(false);
  std::printf("outputs together: %d injected faults\n", injected);
}

}  // namespace
}  // namespace spectra::base
