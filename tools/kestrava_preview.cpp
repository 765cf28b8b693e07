#include <iostream>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/language.h"
#include "cli/preview_command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "i18n/wide_win32.h"
#include "system/system_library_win32.h"
#endif

namespace {

// Runs the tool on its arguments, in UTF-8 on every platform.
int Run(const std::vector<std::string>& args) {
#ifdef _WIN32
  // A DLL is loaded from the system folder only, never from beside the program, where a
  // download folder may hold anything.
  kestrava::LoadDllsFromTheSystemFolderOnly();
  // A stream comes in as bytes, not as text with CR LF folded.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  kestrava::UseTheUsersLanguage();
  const kestrava::ConsoleOutput console;
  kestrava::PreviewCommandSeams seams;
  seams.standard_input = kestrava::StandardInputIdentity;
  seams.help_width = kestrava::TerminalColumns();
  return kestrava::RunPreviewCommand(args, std::cin, std::cout, std::cerr, seams);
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
