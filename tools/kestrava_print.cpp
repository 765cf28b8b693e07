/*
 * Gathers what printing needs from the platform into one set of seams, then returns what
 * RunPrintCommand makes of the arguments and standard streams. Where preview is built in, Windows
 * draws in this process and other platforms go through a separate program.
 */
#include <iostream>
#include <string>
#include <vector>

#include "agent/serve_command.h"
#include "cli/options.h"
#include "cli/print_command.h"
#include "console/console_output.h"
#include "console/tool_start.h"

#ifdef KESTRAVA_HAVE_PREVIEW
#ifdef _WIN32
#include "preview_command/preview_command.h"
#else
#include "cli/preview_program.h"
#endif
#endif

#ifndef _WIN32
#include <unistd.h>

#include "pass/interruptible_input_posix.h"
#endif

namespace {

// Runs the tool on its arguments, in UTF-8 on every platform.
int Run(const std::vector<std::string>& args) {
  kestrava::StartTool();
#ifndef _WIN32
  // A signal that stops a pass must not wait for the next line of a slow pipe.
  kestrava::InterruptibleInput standard_input(STDIN_FILENO);
  // std::cin does not own this buffer, so it may be read only while Run is active.
  std::cin.rdbuf(&standard_input);
#endif
  const kestrava::ConsoleOutput console;
  kestrava::PrintCommandSeams seams;
  seams.standard_input = kestrava::StandardInputIdentity;
  seams.exit_on_interruption = true;
  seams.help_width = kestrava::TerminalColumns().value_or(kestrava::kHelpWidth);
#ifdef KESTRAVA_HAVE_PREVIEW
#ifdef _WIN32
  seams.write_preview = kestrava::DrawInThisProcess();
#else
  seams.write_preview = kestrava::PreviewProgram(kestrava::PreviewProgramBesideThisOne());
#endif
#endif
  // The capture copies write_preview, so this must follow its assignment above; serving then
  // previews by the same means as printing.
  seams.serve = [write_preview = seams.write_preview](const kestrava::ServeRequest& request,
                                                      std::ostream& out, std::ostream& err) {
    kestrava::ServeSeams serving;
    serving.agent.write_preview = write_preview;
    return kestrava::ServeAsAgent(request, out, err, serving);
  };
  return kestrava::RunPrintCommand(args, std::cin, std::cout, std::cerr, seams);
}

}  // namespace

KESTRAVA_TOOL_MAIN(Run)
