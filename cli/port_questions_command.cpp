// kestrava-print --list-ports and --status: questions about ports, which print nothing.
#include <ostream>

#include "cli/print_options.h"
#include "i18n/translation.h"
#include "log/line_output.h"
#include "status/port_status.h"

namespace kestrava {
namespace {

// What only printing takes, and so a question does not, in the order a question names them.
const std::vector<std::string> kPrintingOnly = {"FILE", "--preview", "--spacing", "--encoding",
                                                "--width"};

}  // namespace

// The rows hold pointers into `options`, so parsing sets the flags there and `options` must
// outlive the rows.
std::vector<OptionRow> PortQuestionRows(PrintOptions& options) {
  return {{"--list-ports",
           Translated("lists the ports this machine can print on now, one a line: the name as "
                      "--port takes it, a tab, and what it is. Prints nothing else."),
           &options.list_ports},
          {"--status",
           Translated("asks whether a receipt can be printed on --port now, without sending a "
                      "byte or creating or emptying a file, and prints NAME, STATE and DETAIL "
                      "separated by tabs. STATE is ready, busy, paper-out, offline, error, "
                      "stopped, rejecting or unreachable; the exit status is 0 for ready and 1 "
                      "otherwise."),
           &options.status}};
}

// Each rule bars the first list's options from going with the second's and carries the message.
// --status keeps --port, since it asks about one port, while --list-ports covers them all and bars
// it.
std::vector<OptionRule> PortQuestionRules() {
  return {{{"--list-ports"},
           OptionRule::Kind::kExcludes,
           {"--status"},
           [](std::string_view, std::string_view) {
             return Translated("--list-ports and --status are asked one at a time");
           }},
          {{"--status", "--list-ports"},
           OptionRule::Kind::kExcludes,
           kPrintingOnly,
           [](std::string_view question, std::string_view option) {
             // `--status --width 300` gives "--status prints nothing, so it takes no --width".
             return Translated("{1} prints nothing, so it takes no {2}", question, option);
           }},
          {{"--list-ports"},
           OptionRule::Kind::kExcludes,
           {"--port"},
           [](std::string_view, std::string_view) {
             return Translated("--list-ports takes no --port");
           }}};
}

// Results go to `out` as tab-separated lines and remarks to `err`, so a script can read the
// listing undisturbed. RunPrintCommand has already refused a mistyped port name for --status.
ExitStatus AskAboutPorts(const PrintOptions& options, std::ostream& out, std::ostream& err,
                         const PrintCommandSeams& seams) {
  if (options.status) {
    const PortStatus status = seams.ask_status(options.port);
    out << OneLineField(options.port) << '\t' << StateName(status.state) << '\t'
        << OneLineField(status.detail) << '\n';
    // kPrinted is exit status 0 and kNotice 1, so a script can test for ready without reading the
    // text; a busy port gives 1.
    return status.state == PortState::kReady ? ExitStatus::kPrinted : ExitStatus::kNotice;
  }
  const PortList list = seams.list_ports();
  for (const PortListing& port : list.ports) {
    out << OneLineField(port.name) << '\t' << OneLineField(port.description) << '\n';
  }
  // Queues that could not be listed do not fail the command: the ports found are already written
  // and the status stays 0.
  if (!list.queues_unlisted.empty()) {
    err << kPrintProgram << ": " << Translated("no print queues listed: {1}", list.queues_unlisted)
        << "\n";
  }
  // May follow the remark above; an empty list still returns kPrinted.
  if (list.ports.empty())
    err << kPrintProgram << ": " << Translated("no port found on this machine") << "\n";
  return ExitStatus::kPrinted;
}

}  // namespace kestrava
