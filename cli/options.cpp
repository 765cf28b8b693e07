#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

namespace kestrava {

int UsageError(std::string_view program, std::string_view message, std::ostream& err) {
  err << program << ": " << message << "\nTry '" << program << " --help'.\n";
  return 2;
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
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << app.get_name() << " " << version.what() << "\n";
    return 0;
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
