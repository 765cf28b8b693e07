#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "console/tool_start.h"
#include "encoding/wide_win32.h"
#include "i18n/language.h"
#include "system/system_library_win32.h"

namespace kestrava {

void StartTool() {
  // A DLL is loaded from the system folder only, never from beside the program, where a
  // download folder may hold anything.
  LoadDllsFromTheSystemFolderOnly();
  // A receipt or a printer stream comes in as bytes, not as text with CR LF folded.
  _setmode(_fileno(stdin), _O_BINARY);
  std::ios::sync_with_stdio(false);
  UseTheUsersLanguage();
}

// Windows gives the arguments as UTF-16: names in any language arrive whole, whatever the
// system's code page.
std::vector<std::string> ToolArguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(FromWide(argv[i], CP_UTF8));
  return args;
}

}  // namespace kestrava
