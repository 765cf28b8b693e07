#pragma once

#include <cstddef>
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

// How wide a help is where nothing says how wide its reader's terminal is.
inline constexpr std::size_t kHelpWidth = 80;

// Parses a tool's arguments (without the program name) with its option table, which also makes
// its help. Returns the exit status when the tool is done already: 0 after -h, --help or
// --version, printed on `out`; 2 after a wrong argument, named on `err`. Returns nothing when the
// tool should go on.
std::optional<int> ParseArguments(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                                  std::ostream& err);

// Gives `app` the parts of a tool's help both tools share: `description` above the options,
// `footer` below them, -h, --help and --version, and the help's own words in the user's
// language, wrapped to `width` columns of a terminal (a Chinese character takes two).
void DescribeTool(CLI::App& app, const std::string& description, const std::string& footer,
                  std::size_t width = kHelpWidth);

// Returns paragraphs (separated by a blank line) reflowed to `width` columns, each item of a list
// ("  2  …") with its text under its own.
std::string WrappedParagraphs(std::string_view text, std::size_t width);

// Returns `text` broken into lines of at most `width` columns: at blanks, and between Chinese
// characters where no punctuation forbids it.
std::string Wrapped(std::string_view text, std::size_t width);

// Returns how many columns of a terminal `text`, in UTF-8, takes.
std::size_t ColumnsOf(std::string_view text);

// Adds --width, the paper's printable width in dots for a picture of the receipt, to `app`;
// `description` says what it is for, and the default is added to it.
CLI::Option* AddPaperWidthOption(CLI::App& app, int& width, const std::string& description);

// Writes a usage error as both tools do, and returns its exit status.
int UsageError(std::string_view program, std::string_view message, std::ostream& err);

// Returns the line that reports `warning`, as both tools write it on standard error.
std::string WarningLine(std::string_view program, std::string_view warning);

// Returns what a warning line of `program` starts with, for reading one back.
std::string WarningPrefix(std::string_view program);

}  // namespace kestrava
