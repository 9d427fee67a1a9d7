// The command lines of the front ends: CLI11's parse, with its help, version and errors reported
// one way for every program, and the programs' own usage errors said alike.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spectra::base {

// Exit status of bad usage.
inline constexpr int usage_status = 2;

// Gives `app` the --version flag, saying `version`, and the width of the options' help column
// that every front end uses.
void set_up_app(CLI::App& app, const std::string& version);

// Parses `argv` into the options of `app`; returns nothing when the program goes on, else its
// exit status: 0 after --help or --version, printed, 2 after an error, said by CLI11.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv);

// Says the usage error `what` of `program` on standard error, with where to find the options;
// returns the status of bad usage.
int usage_error(std::string_view program, std::string_view what);

// Splits `text` at every `sep`: "a,,b" gives a, an empty item and b; an empty text one empty item.
std::vector<std::string> split_list(std::string_view text, char sep);

// Returns the usage error of `option` given `text`, which names no unit of acceleration:
// "--units: 'x' is none of g, m/s2, cm/s2, gal, mm/s2".
std::string unknown_unit(std::string_view option, std::string_view text);

}  // namespace spectra::base
