#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "i18n/translation.h"

namespace kestrava {
namespace {

constexpr std::size_t kOptionColumn = 20;
// Narrower than this, a help is no longer readable in any layout.
constexpr std::size_t kNarrowestHelp = 40;

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// Punctuation that never starts a line, and punctuation that never ends one.
bool ClosesText(char32_t c) {
  return std::u32string_view(U"，。、；：？！）」』》〉’”,.;:?!)]%").find(c) !=
         std::u32string_view::npos;
}
bool OpensText(char32_t c) {
  return std::u32string_view(U"（「『《〈‘“([").find(c) != std::u32string_view::npos;
}

// Splits a word into the pieces a line may break between: each wide character on its own, a run
// of narrow ones together, punctuation kept with what it belongs to.
std::vector<std::string_view> Pieces(std::string_view word) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool previous_wide = false;
  bool previous_opens = false;
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t here = at;
    const char32_t c = NextCharacter(word, at);
    const bool wide = IsWide(c);
    const bool may_break =
        here > start && (wide || previous_wide) && !ClosesText(c) && !previous_opens;
    if (may_break) {
      pieces.push_back(word.substr(start, here - start));
      start = here;
    }
    previous_wide = wide;
    previous_opens = OpensText(c);
  }
  if (start < word.size()) pieces.push_back(word.substr(start));
  return pieces;
}

class WrappingFormatter final : public CLI::Formatter {
 public:
  explicit WrappingFormatter(std::size_t width) : width_(width) {}
  std::string make_description(const CLI::App* app) const override {
    const std::string& description = app->get_description();
    return description.empty() ? std::string() : Wrapped(description, width_) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string& footer = app->get_footer();
    return footer.empty() ? std::string() : "\n" + WrappedParagraphs(footer, width_) + "\n";
  }
  // The value's name as the library lays it out, but without the options it needs or excludes:
  // the help's own words tell which go together.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts;
    if (option->get_type_size() == 0) return opts;
    if (!option->get_type_name().empty()) opts += " " + get_label(option->get_type_name());
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) opts += " ...";
    if (option->get_required()) opts += " " + get_label("REQUIRED");
    return opts;
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(option->get_description(), width_ - get_column_width());
  }
  // Lays out an option's line as the library does, but pads its name by the columns it takes on
  // a terminal rather than by its bytes, so that a translated REQUIRED keeps the column straight.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    const std::string name =
        "  " + make_option_name(option, is_positional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    const std::size_t width = get_column_width();
    const std::size_t columns = ColumnsOf(name);
    std::string out = name;
    if (columns < width) out.append(width - columns, ' ');
    if (!description.empty()) {
      if (columns >= width) out += "\n" + std::string(width, ' ');
      for (const char c : description) {
        out += c;
        if (c == '\n') out.append(width, ' ');
      }
    }
    return out + "\n";
  }

 private:
  std::size_t width_;
};

// The indentation of an item of a list in a footer: "  0  the receipt was printed".
constexpr std::size_t kItemIndent = 5;

// Tells whether a footer's line begins an item of a list: two blanks, a digit, two blanks.
bool BeginsItem(std::string_view line) {
  return line.size() > kItemIndent && line.starts_with("  ") && line[2] >= '0' && line[2] <= '9' &&
         line.substr(3, 2) == "  ";
}

// Joins the lines of one paragraph as a sentence: a blank between words, none between two
// Chinese characters, where a translation broke a line without one.
std::string Joined(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::string_view line : lines) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!text.empty()) {
      std::size_t at = CharacterStart(text, text.size() - 1);
      const bool wide_before = IsWide(NextCharacter(text, at));
      at = 0;
      const bool wide_after = IsWide(NextCharacter(line, at));
      if (!(wide_before && wide_after)) text += ' ';
    }
    text += line;
  }
  return text;
}

// A paragraph of a footer, or an item of a list in one, as its lines.
struct TextBlock {
  std::vector<std::string_view> lines;
  bool item = false;
};

// Splits a footer into its paragraphs, which end at a blank line, and the items of its lists,
// each of which starts anew within a paragraph.
std::vector<TextBlock> Blocks(std::string_view text) {
  std::vector<TextBlock> blocks(1);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    TextBlock& last = blocks.back();
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      if (!last.lines.empty()) blocks.emplace_back();
    } else if (BeginsItem(line) && !last.lines.empty()) {
      blocks.push_back({{line}, true});
    } else {
      if (last.lines.empty()) last.item = BeginsItem(line);
      last.lines.push_back(line);
    }
    at = end + 1;
  }
  return blocks;
}

// Returns an item of a list reflowed to `width`, its text under its own, after its label.
std::string WrappedItem(std::vector<std::string_view> lines, std::size_t width) {
  std::string out(lines.front().substr(0, kItemIndent));
  lines.front().remove_prefix(kItemIndent);
  for (const char c : Wrapped(Joined(lines), width - kItemIndent)) {
    out += c;
    if (c == '\n') out.append(kItemIndent, ' ');
  }
  return out;
}

// What the tools' own checks said of a value the library then refused: the option and why.
using RefusedValue = std::optional<std::string>;

// Tells whether the row's option takes a value of its own, the argument after it whatever that
// is: neither a flag, nor a positional, nor an option whose value may be left out.
bool TakesValue(const OptionRow& row) {
  return row.name.starts_with("--") && !std::holds_alternative<bool*>(row.value) &&
         row.value_when_bare.empty();
}

// Tells whether the row's option takes one value, once.
bool TakesOneValue(const OptionRow& row) {
  return row.name.starts_with("--") && (std::holds_alternative<std::string*>(row.value) ||
                                        std::holds_alternative<int*>(row.value));
}

// Returns the row of the option that ends the arguments without the value it takes, or nothing:
// every option that takes a value takes the argument after it, and after "--" no argument is an
// option.
const OptionRow* LeftWithoutValue(const CommandLine& command_line,
                                  const std::vector<std::string>& args) {
  for (std::size_t at = 0; at < args.size() && args[at] != "--"; ++at) {
    const auto row = std::find_if(command_line.options.begin(), command_line.options.end(),
                                  [&](const OptionRow& option) { return option.name == args[at]; });
    if (row == command_line.options.end() || !TakesValue(*row)) continue;
    if (at + 1 == args.size()) return &*row;
    ++at;
  }
  return nullptr;
}

// Words for an option given too few or too many values: one that ends the arguments without
// its value, else the first in the table given more than once though it takes one value, as
// the library checks them.
std::optional<std::string> WrongCount(const CLI::App& app, const CommandLine& command_line,
                                      const std::vector<std::string>& args) {
  if (const OptionRow* row = LeftWithoutValue(command_line, args)) {
    return Translated("{1}: no {2} given", row->name, row->value_name);
  }
  for (const OptionRow& row : command_line.options) {
    const std::size_t given = app.count(row.name);
    if (TakesOneValue(row) && given > 1) {
      return Translated("{1} is given {2} times; it takes one value", row.name,
                        std::to_string(given));
    }
  }
  return std::nullopt;
}

// Words for the first option the table requires that was not given.
std::optional<std::string> MissingOption(const CLI::App& app, const CommandLine& command_line) {
  for (const OptionRow& row : command_line.options) {
    if (row.required && app.count(row.name) == 0) return Translated("{1} is missing", row.name);
  }
  return std::nullopt;
}

// Words for the arguments the library could not place: an option the table lacks, else the
// first argument too many.
std::string UnplacedArgument(const CLI::App& app) {
  const std::vector<std::string> extras = app.remaining();
  const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& arg) {
    return arg.size() > 1 && arg.starts_with('-');
  });
  if (option != extras.end()) return Translated("unknown option {1}", *option);
  return Translated("unexpected argument '{1}'", extras.front());
}

// Words for the first rule the arguments break. The library checks the rules where it checks
// for a missing option, and before it looks for arguments it could not place: both are named
// first, as they would be without the rules.
std::optional<std::string> BrokenRule(const CLI::App& app, const CommandLine& command_line) {
  if (std::optional<std::string> missing = MissingOption(app, command_line)) return missing;
  if (app.remaining_size() > 0) return UnplacedArgument(app);
  const auto given = [&app](const std::string& name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    return option != nullptr && option->count() > 0;
  };
  for (const OptionRule& rule : command_line.rules) {
    const bool excludes = rule.kind == OptionRule::Kind::kExcludes;
    for (const std::string& option : rule.options) {
      if (!given(option)) continue;
      for (const std::string& other : rule.others) {
        if (app.get_option_no_throw(other) && given(other) == excludes) {
          return rule.refusal(option, other);
        }
      }
    }
  }
  return std::nullopt;
}

// Has the library enforce the command line's rules on the options its table has.
void AddRules(CLI::App& app, const std::vector<OptionRule>& rules) {
  for (const OptionRule& rule : rules) {
    for (const std::string& name : rule.options) {
      CLI::Option* option = app.get_option_no_throw(name);
      for (const std::string& other_name : rule.others) {
        CLI::Option* other = app.get_option_no_throw(other_name);
        if (option == nullptr || other == nullptr) continue;
        if (rule.kind == OptionRule::Kind::kNeeds) {
          option->needs(other);
        } else {
          option->excludes(other);
        }
      }
    }
  }
}

// Gives `app` the help's words around the option table.
void DescribeHelp(CLI::App& app, const CommandLine& command_line) {
  auto formatter =
      std::make_shared<WrappingFormatter>(std::max(command_line.width, kNarrowestHelp));
  formatter->column_width(kOptionColumn);
  formatter->label("Usage", Translated("Usage"));
  formatter->label("OPTIONS", Translated("OPTIONS"));
  formatter->label("Positionals", Translated("Positionals"));
  formatter->label("REQUIRED", Translated("REQUIRED"));
  app.formatter(formatter);
  app.description(command_line.description);
  app.footer(command_line.footer);
  app.option_defaults()->group(Translated("Options"));
  app.set_help_flag("-h,--help", Translated("prints this help and exits"));
  app.set_version_flag("--version", KESTRAVA_VERSION, Translated("prints the version and exits"));
}

// Adds one row of the table to `app`; a value its check refuses is kept in `refused` with the
// check's words.
void AddRow(CLI::App& app, const OptionRow& row, RefusedValue& refused) {
  if (bool* const* flag = std::get_if<bool*>(&row.value)) {
    app.add_flag(row.name, **flag, row.help);
    return;
  }
  CLI::Option* option = nullptr;
  if (std::vector<std::string>* const* list = std::get_if<std::vector<std::string>*>(&row.value)) {
    // Each time the option is given it takes one value, never the arguments after it.
    option = app.add_option(row.name, **list, row.help)->allow_extra_args(false);
  } else {
    option = std::holds_alternative<int*>(row.value)
                 ? app.add_option(row.name, *std::get<int*>(row.value), row.help)
                 : app.add_option(row.name, *std::get<std::string*>(row.value), row.help);
  }
  // A positional's row has no value name: it is named by its name alone, which a value name
  // would print twice.
  option->type_name(row.value_name);
  if (row.check) {
    option->check(CLI::Validator(
        [check = row.check, name = row.name, &refused](std::string& value) {
          std::string why = check(value);
          if (!why.empty() && !refused) refused = name + ": " + why;
          return why;
        },
        ""));
  }
  if (row.required) option->required();
  if (!row.value_when_bare.empty()) option->expected(0, 1);
}

// Gives `app` the command line's option table, its rules and the help's words around it.
void DescribeTool(CLI::App& app, const CommandLine& command_line, RefusedValue& refused) {
  DescribeHelp(app, command_line);
  for (const OptionRow& row : command_line.options) AddRow(app, row, refused);
  AddRules(app, command_line.rules);
}

// Returns `args` as the library is to read them: "--port=" names the empty port, where the
// library would take the next argument as its value, and the library takes its arguments last
// first.
std::vector<std::string> Spelled(const std::vector<std::string>& args) {
  std::vector<std::string> spelled;
  for (const std::string& arg : args) {
    if (arg.starts_with("--") && arg.size() > 3 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      spelled.push_back(arg.substr(0, arg.size() - 1));
      spelled.emplace_back();
    } else {
      spelled.push_back(arg);
    }
  }
  std::reverse(spelled.begin(), spelled.end());
  return spelled;
}

// Parses the arguments with the table `app` was given; returns the exit status when the tool is
// done already. A wrong argument is told in the tools' words, chosen by the kind of error the
// library found and what it holds, never by its own words, which the library's errors that the
// tools have no words for (a flag given a value) alone still show.
std::optional<ExitStatus> Parse(CLI::App& app, const CommandLine& command_line,
                                const std::vector<std::string>& args, const RefusedValue& refused,
                                std::ostream& out, std::ostream& err) {
  // On Windows the library would read "/name" as an option; here it is a path, as everywhere.
  app.allow_windows_style_options(false);
  std::optional<std::string> words;
  std::string library_words;
  try {
    app.parse(Spelled(args));
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return ExitStatus::kPrinted;
  } catch (const CLI::CallForVersion&) {
    out << app.get_name() << " " << KESTRAVA_VERSION << "\n";
    return ExitStatus::kPrinted;
  } catch (const CLI::ExtrasError&) {
    words = UnplacedArgument(app);
  } catch (const CLI::ValidationError& error) {
    words = refused;
    library_words = error.what();
  } catch (const CLI::ArgumentMismatch& error) {
    words = WrongCount(app, command_line, args);
    library_words = error.what();
  } catch (const CLI::RequiredError& error) {
    words = MissingOption(app, command_line);
    library_words = error.what();
  } catch (const CLI::RequiresError& error) {
    words = BrokenRule(app, command_line);
    library_words = error.what();
  } catch (const CLI::ExcludesError& error) {
    words = BrokenRule(app, command_line);
    library_words = error.what();
  } catch (const CLI::ParseError& error) {
    library_words = error.what();
  }
  return UsageError(app.get_name(), words.value_or(library_words), err);
}

}  // namespace

std::size_t ColumnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) columns += IsWide(NextCharacter(text, at)) ? 2U : 1U;
  return columns;
}

std::string WrappedParagraphs(std::string_view text, std::size_t width) {
  std::string out;
  for (const TextBlock& block : Blocks(text)) {
    if (block.lines.empty()) continue;
    if (!out.empty()) out += block.item ? "\n" : "\n\n";
    out += block.item ? WrappedItem(block.lines, width) : Wrapped(Joined(block.lines), width);
  }
  return out;
}

std::string Wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::vector<std::string_view> pieces = Pieces(text.substr(at, end - at));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const bool after_blank = i == 0 && line > 0;
      const std::size_t columns = ColumnsOf(pieces[i]);
      if (line > 0 && line + (after_blank ? 1 : 0) + columns > width) {
        out += '\n';
        line = 0;
      } else if (after_blank) {
        out += ' ';
        ++line;
      }
      out += pieces[i];
      line += columns;
    }
    at = end + 1;
  }
  return out;
}

bool IsWholeNumberIn(std::string_view value, int lowest, int highest) {
  // Digits alone: a sign, which from_chars would take, is no part of a count or a width.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  int given = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), given);
  return error == std::errc() && end == value.data() + value.size() && given >= lowest &&
         given <= highest;
}

ExitStatus UsageError(std::string_view program, std::string_view message, std::ostream& err) {
  err << program << ": " << message << "\n" << Translated("Try '{1} --help'.", program) << "\n";
  return ExitStatus::kBadInput;
}

std::string WarningLine(std::string_view program, std::string_view warning) {
  return Translated("{1}: warning: {2}", program, warning);
}

std::string WarningPrefix(std::string_view program) { return WarningLine(program, ""); }

ParsedArguments ParseArguments(const CommandLine& command_line,
                               const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err) {
  CLI::App app{"", command_line.program};
  RefusedValue refused;
  DescribeTool(app, command_line, refused);
  ParsedArguments parsed;
  parsed.done = Parse(app, command_line, args, refused, out, err);
  if (!parsed.done) {
    for (const OptionRow& row : command_line.options) {
      parsed.given[row.name] = app.count(row.name);
      std::string* const* text = std::get_if<std::string*>(&row.value);
      if (text && parsed.given[row.name] > 0 && (*text)->empty()) **text = row.value_when_bare;
    }
  }
  return parsed;
}

}  // namespace kestrava
