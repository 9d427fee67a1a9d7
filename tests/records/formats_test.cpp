// The table of formats that -f, detection, --help and the messages take their lists from.
#include "records/formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "records/detect.h"
#include "records/read.h"
#include "tests/records/oracle.h"

namespace spectra::records {
namespace {

using testing::temp_folder;

// Each row has a unique name other than "auto", a description, a label and both functions, and
// find_format must return the address of that very row.
TEST(formats, table_rows_complete) {
  std::set<std::string_view> names;
  for (const format_entry& f : formats()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(names.insert(f.name).second) << "named twice";
    EXPECT_NE(f.name, "auto");
    EXPECT_FALSE(f.description.empty());
    EXPECT_FALSE(f.label.empty());
    EXPECT_NE(f.test, nullptr);
    EXPECT_NE(f.read, nullptr);
    EXPECT_EQ(find_format(f.name), &f);
  }
  // Columns take almost any text of numbers: detection tries them last.
  EXPECT_EQ(formats().back().name, "columns");
  // "auto" is not a row of the table, and lookup is by exact name: "at2" is a row but "AT2" is not
  // found.
  EXPECT_EQ(find_format("auto"), nullptr);
  EXPECT_EQ(find_format("AT2"), nullptr);
}

// The lists that messages and --help give are the table's, in its order.
TEST(formats, lists_follow_the_table) {
  std::string names;
  for (const format_entry& f : formats()) {
    // Joins names with ", " and puts " or " before the last one. For example, rows a, b, c give
    // "a, b or c", and a table of one row gives just its name.
    if (!names.empty()) names += &f == &formats().back() ? " or " : ", ";
    names += f.name;
  }
  EXPECT_EQ(format_names(", ", " or "), names);
  EXPECT_TRUE(format_names(", ", " or ").starts_with("at2, table"));
  EXPECT_TRUE(format_list(&format_entry::description, ", ", ", or ")
                  .starts_with("PEER NGA .AT2 files, accelerogram tables (a time column and 21 "
                               "records), "));

  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string junk = dir.write("junk.txt", "hello\nworld\n");
  // No format claims this text. With no format named, the error ends by listing every name that -f
  // accepts.
  const read_result r = read_file(junk, nullptr, std::nullopt);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_TRUE(r.error->what.ends_with("); name the format with -f " + names)) << r.error->what;
  std::string why;
  ASSERT_EQ(detect("hello\nworld\n", why), nullptr);
  // Each label's refusal must appear in `why`, in table order, because each search starts where
  // the previous label was found.
  std::size_t at = 0;
  for (const format_entry& f : formats()) {
    const std::size_t found = why.find("not " + std::string(f.label) + ": ", at);
    EXPECT_NE(found, std::string::npos) << f.name;
    at = found;
  }
}

// The unit a file states is read from its head before the run, as its reader reads it.
TEST(formats, unit_in_head) {
  temp_folder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string at2 = dir.write(
      "r.AT2",
      "PEER\nEVENT\nACCELERATION TIME SERIES IN UNITS OF CM/S/S\nNPTS=  1, DT=   .0050 SEC,\n1\n");
  const std::string words =
      dir.write("w.AT2", "PEER\nEVENT\nACCELERATION TIME SERIES\nNPTS=  1, DT=   .0050 SEC,\n1\n");
  const std::string two = dir.write("two.csv", "0 1\n0.01 2\n");
  struct {
    std::string path;
    const char* format;
    bool read, states;
    std::optional<base::unit> unit;
  } cases[] = {
      {at2, nullptr, true, true, base::unit::cm_s2},
      {at2, "at2", true, true, base::unit::cm_s2},
      {words, nullptr, true, true, std::nullopt},
      {two, nullptr, true, false, std::nullopt},
      {two, "columns", true, false, std::nullopt},
      {dir.path() + "/missing.AT2", nullptr, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A null format leaves the head to detection. missing.AT2 cannot be read, and columns text
    // states no unit. The AT2 head without a units phrase is expected with states true but no
    // unit.
    const unit_in_head head = read_unit_in_head(c.path, c.format ? find_format(c.format) : nullptr);
    EXPECT_EQ(head.read, c.read);
    EXPECT_EQ(head.states, c.states);
    EXPECT_EQ(head.unit, c.unit);
  }
}

}  // namespace
}  // namespace spectra::records
