#include <iostream>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/language.h"
#include "cli/print_command.h"

#ifdef KESTRAVA_HAVE_PREVIEW
#ifdef _WIN32
#include "cli/preview_command.h"
#else
#include "cli/preview_program.h"
#endif
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "i18n/wide_win32.h"
#include "system/system_library_win32.h"
#else
#include <unistd.h>

#include "cli/interruptible_input_posix.h"
#endif

namespace {

// Runs the tool on its arguments, in UTF-8 on every platform.
int Run(const std::vector<std::string>& args) {
#ifdef _WIN32
  // A DLL is loaded from the system folder only, never from beside the program, where a
  // download folder may hold anything.
  kestrava::LoadDllsFromTheSystemFolderOnly();
  // The receipt comes in as bytes, not as text with CR LF folded.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
#ifndef _WIN32
  // A signal that stops a pass must not wait for the next line of a slow pipe.
  kestrava::InterruptibleInput standard_input(STDIN_FILENO);
  std::cin.rdbuf(&standard_input);
#endif
  kestrava::UseTheUsersLanguage();
  const kestrava::ConsoleOutput console;
  kestrava::PrintCommandSeams seams;
  seams.standard_input = kestrava::StandardInputIdentity;
  seams.exit_on_interruption = true;
  seams.help_width = kestrava::TerminalColumns();
#ifdef KESTRAVA_HAVE_PREVIEW
#ifdef _WIN32
  seams.write_preview = kestrava::DrawInThisProcess();
#else
  seams.write_preview = kestrava::PreviewProgram(kestrava::PreviewProgramBesideThisOne());
#endif
#endif
  return kestrava::RunPrintCommand(args, std::cin, std::cout, std::cerr, seams);
}

}  // namespace

#ifdef _WIN32
// Windows gives the arguments as UTF-16: names in any language arrive whole, whatever the
// system's code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(kestrava::FromWide(argv[i], CP_UTF8));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
