// Runs a program in a console of its own and reads back what the console shows: the test of the
// console path, which a redirected stream never takes.
//   console_probe.exe CODE_PAGE[:COLUMNS] STATUS EXPECTED PROGRAM [ARGUMENT...]
// Prints the console's text and its code page before and after; exits 0 when every line of
// EXPECTED reads back as written, the program ended with STATUS and the code page is unchanged.
// With COLUMNS the console is that wide, and no row may be filled to its last column: a line
// that is, the console breaks wherever it runs out, in the middle of a word.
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
  wchar_t* after_code_page = nullptr;
  const UINT code_page = static_cast<UINT>(std::wcstoul(argv[1], &after_code_page, 10));
  const SHORT columns = *after_code_page == L':'
                            ? static_cast<SHORT>(std::wcstoul(after_code_page + 1, nullptr, 10))
                            : 0;
  const DWORD wanted_status = std::wcstoul(argv[2], nullptr, 10);
  const std::wstring expected = argv[3];
  // A console of the probe's own in the code page asked for (437 as on an American Windows, 936,
  // 65001): the program must show Chinese in each and leave it as it found it.
  FreeConsole();
  // Wine's console host may take a moment to come up on a busy machine.
  bool allocated = false;
  for (int attempt = 0; attempt < 50 && !(allocated = AllocConsole()); ++attempt) Sleep(100);
  if (!allocated) {
    std::printf("no console of its own: error %lu\n", GetLastError());
    return 3;
  }
  SetConsoleOutputCP(code_page);
  const UINT before = GetConsoleOutputCP();
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (columns > 0) {
    // The window first, which may be no wider than the buffer.
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), 24};
    SetConsoleWindowInfo(screen, TRUE, &window);
    if (!SetConsoleScreenBufferSize(screen, COORD{columns, 300})) return 5;
  }

  // The child shares the console: its standard handles are the console's own.
  std::wstring command;
  for (int i = 4; i < argc; ++i)
    command += (i > 4 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::printf("cannot start the program: error %lu\n", GetLastError());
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
  bool a_row_is_full = false;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    // A Chinese character takes two cells, and reads back as one character.
    int cells = 0;
    for (wchar_t c : line) cells += c >= 0x1100 ? 2 : 1;
    a_row_is_full = a_row_is_full || (columns > 0 && cells >= columns);
    shown += line + L"\n";
  }
  const UINT after = GetConsoleOutputCP();
  FreeConsole();

  std::printf("status %lu\ncode page %u before, %u after\n%s", status, before, after,
              Utf8(shown).c_str());
  if (a_row_is_full) std::printf("a row is filled to its last column\n");
  bool all_shown = true;
  for (std::size_t at = 0; at <= expected.size();) {
    const std::size_t end = std::min(expected.find(L'\n', at), expected.size());
    all_shown = all_shown && shown.find(expected.substr(at, end - at)) != std::wstring::npos;
    at = end + 1;
  }
  return all_shown && !a_row_is_full && before == code_page && after == code_page &&
                 status == wanted_status
             ? 0
             : 1;
}
