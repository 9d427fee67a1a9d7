// The command lines of the front ends.
#include "base/cli.h"

#include <cstdio>

#include "base/units.h"

namespace spectra::base {

void set_up_app(CLI::App& app, const std::string& version) {
  app.set_version_flag("--version", version);
  app.get_formatter()->column_width(34);
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI11 reports --help and --version by throwing CLI::Success, which derives from ParseError,
    // so this catch must come first; exit prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Prints CLI11's message, but its returned code is dropped so that every parse error ends with
    // usage_status.
    app.exit(e);
    return usage_status;
  }
  return std::nullopt;
}

int usage_error(std::string_view program, std::string_view what) {
  // Uses %.*s with explicit lengths, as a string_view need not end in a null.
  std::fprintf(stderr, "%.*s: %.*s\nRun '%.*s --help' for the options.\n",
               static_cast<int>(program.size()), program.data(), static_cast<int>(what.size()),
               what.data(), static_cast<int>(program.size()), program.data());
  return usage_status;
}

std::vector<std::string> split_list(std::string_view text, char sep) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t end = text.find(sep);
    // On the last item end is npos and substr takes the rest, so "a," gives "a" then an empty
    // item.
    items.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return items;
    text.remove_prefix(end + 1);
  }
}

std::string unknown_unit(std::string_view option, std::string_view text) {
  return std::string(option) + ": '" + std::string(text) + "' is none of " +
         std::string(unit_names);
}

}  // namespace spectra::base
