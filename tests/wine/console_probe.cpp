// Runs a program in a console of its own and reads back what the console shows: the test of the
// console path, which a redirected stream never takes.
//   console_probe.exe CODE_PAGE STATUS EXPECTED PROGRAM [ARGUMENT...]
// Prints the console's text and its code page before and after; exits 0 when every line of
// EXPECTED reads back as written, the program ended with STATUS and the code page is unchanged.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "encoding/wide_win32.h"

namespace {

std::string Utf8(const std::wstring& wide) { return kestrava::FromWide(wide, CP_UTF8); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  const UINT code_page = static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10));
  const DWORD wanted_status = std::wcstoul(argv[2], nullptr, 10);
  const std::wstring expected = argv[3];
  // A console of the probe's own in the code page asked for (437 as on an American Windows, 936,
  // 65001): the program must show Chinese in each and leave it as it found it.
  FreeConsole();
  if (!AllocConsole()) return 3;
  SetConsoleOutputCP(code_page);
  const UINT before = GetConsoleOutputCP();
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);

  // The child shares the console: its standard handles are the console's own.
  std::wstring command;
  for (int i = 4; i < argc; ++i)
    command += (i > 4 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 4;
  }
  WaitForSingleObject(child.hProcess, 30000);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(screen, &info);
  std::wstring shown;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    shown += line + L"\n";
  }
  const UINT after = GetConsoleOutputCP();
  FreeConsole();

  std::printf("status %lu\ncode page %u before, %u after\n%s", status, before, after,
              Utf8(shown).c_str());
  bool all_shown = true;
  for (std::size_t at = 0; at <= expected.size();) {
    const std::size_t end = std::min(expected.find(L'\n', at), expected.size());
    all_shown = all_shown && shown.find(expected.substr(at, end - at)) != std::wstring::npos;
    at = end + 1;
  }
  return all_shown && before == code_page && after == code_page && status == wanted_status ? 0 : 1;
}
