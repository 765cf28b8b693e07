#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <initializer_list>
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

// Reads `text` as a word followed by each of `pieces` in turn, a word before every piece but the
// first, a word being a run of non-blank characters; returns the words, or nothing when the text
// has another shape. An empty last piece lets the text end in a word.
std::optional<std::vector<std::string>> WordsBetween(
    std::string_view text, std::initializer_list<std::string_view> pieces) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (std::string_view piece : pieces) {
    const std::size_t found = piece.empty() ? text.size() : text.find(piece, at);
    if (found == std::string_view::npos || found == at) return std::nullopt;
    const std::string_view word = text.substr(at, found - at);
    if (word.find_first_of(" \t\n") != std::string_view::npos) return std::nullopt;
    words.emplace_back(word);
    at = found + piece.size();
  }
  if (at != text.size()) return std::nullopt;
  return words;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the library's parse error in the user's language; its own words where no wording
// matches, which only a new release of the library would bring.
std::string OurWords(const std::string& library_words) {
  if (const auto said = WordsBetween(library_words, {": 1 required ", " missing"})) {
    return Translated("{1}: no {2} given", (*said)[0], (*said)[1]);
  }
  if (const auto said = WordsBetween(library_words, {": At Most 1 required but received ", ""});
      said && AllDigits((*said)[1])) {
    return Translated("{1} is given {2} times; it takes one value", (*said)[0], (*said)[1]);
  }
  if (const auto said = WordsBetween(library_words, {" is required"})) {
    return Translated("{1} is missing", (*said)[0]);
  }
  return library_words;
}

// Gives `app` the command line's option table and the help's words around it.
void DescribeTool(CLI::App& app, const CommandLine& command_line) {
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
  for (const OptionRow& row : command_line.options) {
    if (bool* const* flag = std::get_if<bool*>(&row.value)) {
      app.add_flag(row.name, **flag, row.help);
      continue;
    }
    CLI::Option* option = nullptr;
    if (std::vector<std::string>* const* list =
            std::get_if<std::vector<std::string>*>(&row.value)) {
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
      option->check(
          CLI::Validator([check = row.check](std::string& value) { return check(value); }, ""));
    }
    if (row.required) option->required();
    if (!row.value_when_bare.empty()) option->expected(0, 1);
  }
}

// Parses the arguments with the table `app` was given; returns the exit status when the tool is
// done already.
std::optional<int> Parse(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                         std::ostream& err) {
  // "--port=" names the empty port; the library would otherwise take the next argument as its
  // value.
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
  // On Windows the library would read "/name" as an option; here it is a path, as everywhere.
  app.allow_windows_style_options(false);
  // The library takes its arguments last first.
  std::reverse(spelled.begin(), spelled.end());
  try {
    app.parse(spelled);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitPrinted;
  } catch (const CLI::CallForVersion& version) {
    out << app.get_name() << " " << version.what() << "\n";
    return kExitPrinted;
  } catch (const CLI::ExtrasError&) {
    const std::vector<std::string> extras = app.remaining();
    const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& arg) {
      return arg.size() > 1 && arg.starts_with('-');
    });
    if (option != extras.end()) {
      return UsageError(app.get_name(), Translated("unknown option {1}", *option), err);
    }
    return UsageError(app.get_name(), Translated("unexpected argument '{1}'", extras.front()), err);
  } catch (const CLI::ParseError& error) {
    return UsageError(app.get_name(), OurWords(error.what()), err);
  }
  return std::nullopt;
}

}  // namespace

std::size_t ColumnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) columns += IsWide(NextCharacter(text, at)) ? 2U : 1U;
  return columns;
}

std::string WrappedParagraphs(std::string_view text, std::size_t width) {
  // Paragraphs end at a blank line; within one, each item of a list starts anew.
  std::vector<std::vector<std::string_view>> blocks(1);
  std::vector<bool> items(1, false);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      if (!blocks.back().empty()) {
        blocks.emplace_back();
        items.push_back(false);
      }
    } else if (BeginsItem(line) && !blocks.back().empty()) {
      blocks.push_back({line});
      items.push_back(true);
    } else {
      if (blocks.back().empty()) items.back() = BeginsItem(line);
      blocks.back().push_back(line);
    }
    at = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].empty()) continue;
    if (!out.empty()) out += items[i] ? "\n" : "\n\n";
    if (!items[i]) {
      out += Wrapped(Joined(blocks[i]), width);
      continue;
    }
    std::vector<std::string_view> lines = blocks[i];
    const std::string_view label = lines.front().substr(0, kItemIndent);
    lines.front().remove_prefix(kItemIndent);
    const std::string body = Wrapped(Joined(lines), width - kItemIndent);
    out += label;
    for (const char c : body) {
      out += c;
      if (c == '\n') out.append(kItemIndent, ' ');
    }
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

int UsageError(std::string_view program, std::string_view message, std::ostream& err) {
  err << program << ": " << message << "\n" << Translated("Try '{1} --help'.", program) << "\n";
  return kExitBadInput;
}

std::string WarningLine(std::string_view program, std::string_view warning) {
  return Translated("{1}: warning: {2}", program, warning);
}

std::string WarningPrefix(std::string_view program) { return WarningLine(program, ""); }

ParsedArguments ParseArguments(const CommandLine& command_line, std::vector<std::string> args,
                               std::ostream& out, std::ostream& err) {
  CLI::App app{"", command_line.program};
  DescribeTool(app, command_line);
  ParsedArguments parsed;
  parsed.done = Parse(app, std::move(args), out, err);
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
