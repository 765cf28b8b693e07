#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/serve_request.h"
#include "device/file_identity.h"
#include "pass/input_file.h"
#include "pass/preview_writer.h"
#include "print/print_job.h"
#include "status/port_status.h"

namespace kestrava {

// What `kestrava-print` reaches outside its arguments and streams; tests put their own in.
struct PrintCommandSeams {
  PortOpener open_port = OpenPrinterPort;
  // Without one, --preview is refused.
  PreviewWriter write_preview;
  // The plain file that standard input reads, so that printing never empties its own input.
  StandardInputFile standard_input = [] { return std::optional<FileIdentity>(); };
  // Whether SIGINT, SIGTERM and SIGHUP end a pass as a failed write, giving its device back; a
  // program sets it, tests that run in-process leave the signals alone.
  bool exit_on_interruption = false;
  // What --list-ports and --status ask.
  std::function<PortList()> list_ports = [] { return ListPorts(); };
  std::function<PortStatus(std::string_view name)> ask_status = [](std::string_view name) {
    return AskPortStatus(name);
  };
  // Serves as the print agent; without one, --serve is refused.
  ServeAgent serve;
  // How many columns the help is wrapped to: the terminal's, where the program runs in one.
  std::size_t help_width = kHelpWidth;
};

// Runs `kestrava-print` with its arguments (without the program name) and its streams; returns
// the exit status.
int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PrintCommandSeams& seams = {});

}  // namespace kestrava
