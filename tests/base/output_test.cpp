// The output file as the run writes it: a failure of its background sync fails the commit, and a
// large output it replaces stays whole until the commit.
#include "base/output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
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

}  // namespace
}  // namespace spectra::base
