#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "preview/paper.h"

namespace kestrava {
namespace {

constexpr std::size_t kHelpWidth = 80;

std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t line = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    if (line > 0 && line + 1 + word.size() > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    at = end + 1;
  }
  return out;
}

class WrappingFormatter final : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    const std::string& description = app->get_description();
    return description.empty() ? std::string() : Wrapped(description, kHelpWidth) + "\n";
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(option->get_description(), kHelpWidth - get_column_width());
  }
};

}  // namespace

void WrapHelp(CLI::App& app) {
  auto formatter = std::make_shared<WrappingFormatter>();
  formatter->column_width(20);
  app.formatter(formatter);
}

CLI::Option* AddPaperWidthOption(CLI::App& app, int& width, const std::string& description) {
  width = kDefaultPaperWidth;
  return app
      .add_option(
          "--width", width,
          description + " (default " + std::to_string(kDefaultPaperWidth) + ", a 58 mm roll)")
      ->type_name("DOTS")
      ->check(CLI::Range(16, 4096).description(""));
}

int UsageError(std::string_view program, std::string_view message, std::ostream& err) {
  err << program << ": " << message << "\nTry '" << program << " --help'.\n";
  return kExitBadInput;
}

std::optional<int> ParseArguments(CLI::App& app, std::vector<std::string> args, std::ostream& out,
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
    if (option != extras.end()) return UsageError(app.get_name(), "unknown option " + *option, err);
    return UsageError(app.get_name(), "unexpected argument '" + extras.front() + "'", err);
  } catch (const CLI::ParseError& error) {
    return UsageError(app.get_name(), error.what(), err);
  }
  return std::nullopt;
}

}  // namespace kestrava
