#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/print_command.h"
#include "cli/serve_request.h"

// The parts of kestrava-print, one a command: printing (or drawing) a receipt, asking about
// ports, and serving as the print agent. Each gives the rows of the option table it reads and
// the rules of what goes with what; RunPrintCommand puts them together and runs the one asked.
namespace kestrava {

inline constexpr std::string_view kPrintProgram = "kestrava-print";

// What kestrava-print's arguments asked for.
struct PrintOptions {
  std::string port;
  std::string spacing;
  std::string encoding;
  std::string file = "-";
  std::string preview;
  int width = 0;
  bool list_ports = false;
  bool status = false;
  ServeRequest serve;
};

// Printing a receipt, or drawing it with --preview: the options it reads, --port among them.
std::vector<OptionRow> ReceiptOptionRows(PrintOptions& options, bool with_preview);

// Refuses --preview and --width in a build that cannot draw; returns the exit status, or nothing.
std::optional<ExitStatus> RefuseWhatThisBuildLacks(const std::vector<std::string>& args,
                                                   const PrintCommandSeams& seams,
                                                   std::ostream& err);

// Prints the input, or draws it with --preview; returns the exit status.
ExitStatus PrintReceipt(const PrintOptions& options, const ParsedArguments& parsed,
                        std::istream& in, std::ostream& err, const PrintCommandSeams& seams);

// --list-ports and --status, which print nothing: their options and what they take not.
std::vector<OptionRow> PortQuestionRows(PrintOptions& options);
std::vector<OptionRule> PortQuestionRules();

// Answers --list-ports or --status; returns the exit status.
ExitStatus AskAboutPorts(const PrintOptions& options, std::ostream& out, std::ostream& err,
                         const PrintCommandSeams& seams);

// --serve and the options that go with it alone; each request brings what a pass needs.
std::vector<OptionRow> ServeOptionRows(ServeRequest& request);
std::vector<OptionRule> ServeRules();

}  // namespace kestrava
