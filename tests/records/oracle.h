// Helpers of the record reader tests: bitwise comparison against strtod, and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/formats.h"
#include "records/record.h"

namespace spectra::records::testing {

// The format a read detects by content.
inline constexpr const format_entry* by_content = nullptr;

// Returns the format of the table named `name`; a name the table lacks fails the test.
inline const format_entry* format_named(std::string_view name) {
  const format_entry* f = find_format(name);
  EXPECT_NE(f, nullptr) << name;
  return f;
}

// Returns the bits of `x`, so that comparisons see -0 and every last bit.
inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Returns the C library's reading of `text`.
inline double c_value(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Expects `acc` to hold the C library's readings of `texts`, bit for bit.
inline void expect_values(const std::vector<double>& acc, const std::vector<std::string>& texts) {
  ASSERT_EQ(acc.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(bits(acc[i]), bits(c_value(texts[i])));
  }
}

// Expects `r` to have failed at `line` with `what`, holding no records.
inline void expect_error(const read_result& r, const std::string& path, long line,
                         const std::string& what) {
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->path, path);
  EXPECT_EQ(r.error->line, line);
  EXPECT_EQ(r.error->what, what);
  EXPECT_TRUE(r.records.empty());
}

// A fresh folder under the test temporary folder, removed with everything in it at the end.
class temp_folder {
 public:
  temp_folder() {
    std::string pattern = ::testing::TempDir() + "records_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~temp_folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  // Returns the folder's path, empty when it could not be made.
  const std::string& path() const { return path_; }

  // Writes `bytes` to the file `name` in the folder as they are; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
  }

 private:
  std::string path_;
};

}  // namespace spectra::records::testing
