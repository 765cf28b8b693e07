#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kestrava {

// Exit statuses of the command-line tools.
inline constexpr int kExitPrinted = 0;
inline constexpr int kExitNotice = 1;
inline constexpr int kExitBadInput = 2;

// Parses a tool's arguments (without the program name) with its option table, which also makes
// its help. Returns the exit status when the tool is done already: 0 after -h, --help or
// --version, printed on `out`; 2 after a wrong argument, named on `err`. Returns nothing when the
// tool should go on.
std::optional<int> ParseArguments(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                                  std::ostream& err);

// Has the tool's help wrap its descriptions to 80 columns, as a terminal shows them.
void WrapHelp(CLI::App& app);

// Adds --width, the paper's printable width in dots for a picture of the receipt, to `app`;
// `description` says what it is for, and the default is added to it.
CLI::Option* AddPaperWidthOption(CLI::App& app, int& width, const std::string& description);

// Writes a usage error as both tools do, and returns its exit status.
int UsageError(std::string_view program, std::string_view message, std::ostream& err);

}  // namespace kestrava
