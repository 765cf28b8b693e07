#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pass/pass_endings.h"

namespace kestrava {

// How wide a help is where nothing says how wide its reader's terminal is.
inline constexpr std::size_t kHelpWidth = 80;

// One row of a tool's option table, which both reads the arguments and makes the help.
struct OptionRow {
  // "--port"; a name without dashes ("FILE") is an argument given without an option.
  std::string name;
  std::string help;
  // Where the value goes; a flag's goes to a bool, and an option that may be given again and
  // again gathers its values in a list.
  std::variant<std::string*, int*, bool*, std::vector<std::string>*> value;
  // How the help names the value ("NAME", "OUT.png"); a positional is named by its name alone.
  std::string value_name = {};
  // Refuses a value with the words of a usage error; returns nothing for a value it takes.
  std::function<std::string(const std::string& value)> check = {};
  bool required = false;
  // The value a text option takes when it is given without one; empty: it needs one.
  std::string value_when_bare = {};
};

// Options that go only with another, or never with some others. The option library enforces
// every rule; a command line that breaks several is refused in the words of the first rule it
// breaks, in the order the rules are given, and of that rule's first option and other.
struct OptionRule {
  enum class Kind { kNeeds, kExcludes };
  // Each of these options, where given...
  std::vector<std::string> options;
  Kind kind;
  // ...needs each of these, or excludes every one of them; an option the table lacks, as in a
  // build without it, is no part of the rule.
  std::vector<std::string> others;
  // The usage error's words for `option` given without (kNeeds) or with (kExcludes) `other`.
  std::function<std::string(std::string_view option, std::string_view other)> refusal;
};

// A tool's command line: the words of its help around its option table.
struct CommandLine {
  std::string program;
  std::string description;  // above the options
  std::string footer;       // below them
  std::vector<OptionRow> options;
  // How many columns of a terminal the help is wrapped to (a Chinese character takes two).
  std::size_t width = kHelpWidth;
  std::vector<OptionRule> rules = {};
};

// What a tool's arguments said.
struct ParsedArguments {
  // The exit status when the tool is done already: kPrinted after -h, --help or --version,
  // printed on `out`; kBadInput after a wrong argument, named on `err`. Nothing when the tool
  // should go on.
  std::optional<ExitStatus> done;
  // How often each row's option was given, by name.
  std::map<std::string, std::size_t, std::less<>> given;

  // Tells how often an option was given; 0 for one the table does not have.
  std::size_t Count(std::string_view name) const {
    const auto found = given.find(name);
    return found == given.end() ? 0 : found->second;
  }
};

// Parses a tool's arguments (without the program name) with its option table; -h, --help and
// --version come with every tool, and the help's own words are in the user's language.
ParsedArguments ParseArguments(const CommandLine& command_line,
                               const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err);

// Returns paragraphs (separated by a blank line) reflowed to `width` columns, each item of a list
// ("  2  …") with its text under its own.
std::string WrappedParagraphs(std::string_view text, std::size_t width);

// Returns `text` broken into lines of at most `width` columns: at blanks, and between Chinese
// characters where no punctuation forbids it.
std::string Wrapped(std::string_view text, std::size_t width);

// Returns how many columns of a terminal `text`, in UTF-8, takes.
std::size_t ColumnsOf(std::string_view text);

// Tells whether `value` is a whole number in digits alone, from `lowest` to `highest`.
bool IsWholeNumberIn(std::string_view value, int lowest, int highest);

// Writes a usage error as both tools do, and returns its exit status.
ExitStatus UsageError(std::string_view program, std::string_view message, std::ostream& err);

// Returns the line that reports `warning`, as both tools write it on standard error.
std::string WarningLine(std::string_view program, std::string_view warning);

// Returns what a warning line of `program` starts with, for reading one back.
std::string WarningPrefix(std::string_view program);

}  // namespace kestrava
