/*
 * Connects the preview command to the real console: Run fills the seams with the console's own
 * functions, passes them on with the arguments and standard streams, and returns the command's
 * result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "console/console_output.h"
#include "console/tool_start.h"
#include "preview_command/preview_command.h"

namespace {

// Runs the tool on its arguments, in UTF-8 on every platform.
int Run(const std::vector<std::string>& args) {
  kestrava::StartTool();
  const kestrava::ConsoleOutput console;
  kestrava::PreviewCommandSeams seams;
  seams.standard_input = kestrava::StandardInputIdentity;
  // With no width from the terminal, the help is laid out at kHelpWidth.
  seams.help_width = kestrava::TerminalColumns().value_or(kestrava::kHelpWidth);
  seams.output_line = [](const std::string& line) {
    return kestrava::WriteStandardLine(kestrava::StandardStream::kOutput, line);
  };
  seams.error_line = [](const std::string& line) {
    return kestrava::WriteStandardLine(kestrava::StandardStream::kError, line);
  };
  return kestrava::RunPreviewCommand(args, std::cin, std::cout, std::cerr, seams);
}

}  // namespace

KESTRAVA_TOOL_MAIN(Run)
