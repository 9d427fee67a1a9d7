// One test per folder under tests/cases: run the binary on the folder's answers, compare the
// results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "base/checksum.h"
#include "black_box.h"

#ifndef SPECTRA_CASES_DIR
#error "SPECTRA_CASES_DIR must name the folder of golden cases"
#endif

namespace spectra::black_box {
namespace {

const fs::path cases_dir{SPECTRA_CASES_DIR};

// Found when the test program starts, so a new folder needs no change here.
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(cases_dir, ec)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lines of a list file without their line ends; entries may hold blanks, so nothing is trimmed.
std::vector<std::string> list_file(const fs::path& path) {
  std::vector<std::string> names;
  for (std::string line : split_lines(slurp(path))) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// FNV-1a, 64 bits: enough to tell a large output file from any other the program might write.
std::string checksum(std::string_view bytes) { return base::hex_digits(base::fnv1a(bytes)); }

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& name : names) s += name + "\n";
  return s;
}

class golden : public testing::TestWithParam<std::string> {};

TEST_P(golden, matches) {
  const fs::path dir = cases_dir / GetParam();
  for (const char* required : {"stdin", "expected_stdout", "expected_stderr", "expected_status"}) {
    ASSERT_TRUE(fs::is_regular_file(dir / required)) << dir << " lacks " << required;
  }

  scratch s;
  if (fs::is_directory(dir / "files")) s.copy_in(dir / "files");
  const outcome got = s.run_with_stdin_file(dir / "stdin");

  EXPECT_TRUE(same_bytes("standard output", slurp(dir / "expected_stdout"), got.out));
  EXPECT_TRUE(same_bytes("standard error", slurp(dir / "expected_stderr"), got.err));
  std::string status = slurp(dir / "expected_status");
  while (!status.empty() && (status.back() == '\n' || status.back() == '\r')) status.pop_back();
  EXPECT_EQ(status, got.status);

  const fs::path expected_files = dir / "expected_files";
  if (fs::is_directory(expected_files)) {
    for (const auto& entry : fs::recursive_directory_iterator(expected_files)) {
      if (!entry.is_regular_file()) continue;
      const fs::path rel = fs::relative(entry.path(), expected_files);
      const fs::path actual = s.work() / rel;
      if (!fs::is_regular_file(actual)) {
        ADD_FAILURE() << "file \"" << escaped(rel.string()) << "\" is missing after the run";
        continue;
      }
      EXPECT_TRUE(
          same_bytes("file \"" + escaped(rel.string()) + "\"", slurp(entry.path()), slurp(actual)));
    }
  }

  // Files too large to keep: one line each, the checksum, a blank and the file name.
  if (fs::is_regular_file(dir / "expected_checksums")) {
    for (const auto& line : list_file(dir / "expected_checksums")) {
      const std::size_t blank = line.find(' ');
      ASSERT_NE(blank, std::string::npos) << "no name in \"" << escaped(line) << "\"";
      const std::string name = line.substr(blank + 1);
      const fs::path actual = s.work() / name;
      if (!fs::is_regular_file(actual)) {
        ADD_FAILURE() << "file \"" << escaped(name) << "\" is missing after the run";
        continue;
      }
      EXPECT_EQ(line.substr(0, blank), checksum(slurp(actual)))
          << "file \"" << escaped(name) << "\"";
    }
  }

  if (fs::is_regular_file(dir / "expected_absent")) {
    for (const auto& name : list_file(dir / "expected_absent")) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(s.work() / name)))
          << "\"" << escaped(name) << "\" exists after the run";
    }
  }

  // The whole folder content, for runs that must create nothing.
  if (fs::is_regular_file(dir / "expected_listing")) {
    EXPECT_TRUE(same_bytes("folder listing", joined(list_file(dir / "expected_listing")),
                           joined(s.listing())));
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// An empty cases folder makes the instantiation empty, which GoogleTest reports as a failure.
INSTANTIATE_TEST_SUITE_P(folder, golden, testing::ValuesIn(case_names()), test_name);

}  // namespace
}  // namespace spectra::black_box
