// The front ends' command-line helper: statuses after help, version and errors, and the usage
// error's text.
#include "base/cli.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace spectra::base {
namespace {

// A fresh app is made for each case so that nothing parsed in one case carries into the next. The
// run goes on (nullopt) with nothing printed when parsing succeeds. Help and version give 0. An
// unknown option, or a missing or unreadable value, gives usage_status and writes to stderr.
TEST(cli, parse_gives_a_status_only_when_the_program_ends) {
  struct case_ {
    std::vector<std::string> args;
    std::optional<int> status;
  };
  const case_ cases[] = {
      {{"-n", "3"}, std::nullopt},
      {{}, std::nullopt},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"--no-such"}, usage_status},
      {{"-n"}, usage_status},
      {{"-n", "three"}, usage_status},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CLI::App app{"a test", "tool"};
    set_up_app(app, "tool 1.0");
    int n = 0;
    app.add_option("-n", n, "a number");
    // "tool" stands as argv[0]. argv points into the strings of `words`, so `words` must outlive
    // the parse.
    std::vector<std::string> words{"tool"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<int> status =
        parse_command_line(app, static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (c.args == std::vector<std::string>{"--version"}) {
      EXPECT_EQ(out, "tool 1.0\n");
    }
    if (c.status == usage_status) {
      EXPECT_NE(err, "");
    }
    if (!c.status) {
      EXPECT_EQ(out + err, "");
    }
  }
}

TEST(cli, usage_error_names_the_program_and_its_help) {
  testing::internal::CaptureStderr();
  // The status is returned so that a front end can hand it straight back from main.
  EXPECT_EQ(usage_error("tool", "--x: needs 1 or more"), usage_status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tool: --x: needs 1 or more\nRun 'tool --help' for the options.\n");
}

TEST(cli, split_list_keeps_empty_items) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {{"", {""}}, {"a", {"a"}}, {"a,,b", {"a", "", "b"}}, {",", {"", ""}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_list(c.text, ','), c.items);
  }
}

// spectra-batch and spectra-select say an unknown unit in these words.
TEST(cli, unknown_unit_names_the_units) {
  EXPECT_EQ(unknown_unit("--units", "furlong"),
            "--units: 'furlong' is none of g, m/s2, cm/s2, gal, mm/s2");
}

}  // namespace
}  // namespace spectra::base
