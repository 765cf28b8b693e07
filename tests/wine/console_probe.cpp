// Runs kestrava-print.exe in a console of its own and reads back what the console shows: the
// test of the console path, which a redirected stream never takes.
//   console_probe.exe KESTRAVA_PRINT_EXE RECEIPT
// Prints the console's text and its code page before and after; exits 0 when the notice reads
// back as Chinese and the code page is unchanged.
#include <windows.h>

#include <cstdio>
#include <string>

#include "encoding/wide_win32.h"

namespace {

std::string Utf8(const std::wstring& wide) { return kestrava::FromWide(wide, CP_UTF8); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  // A console of the probe's own, in the code page of an American Windows: the program must not
  // need 936 or 65001 to show Chinese, and must leave 437 as it found it.
  FreeConsole();
  if (!AllocConsole()) return 3;
  SetConsoleOutputCP(437);
  const UINT before = GetConsoleOutputCP();
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);

  // The child shares the console: its standard handles are the console's own.
  std::wstring command = std::wstring(L"\"") + argv[1] +
                         L"\" --port \"Z:\\kestrava-no-such\\x.prn\" \"" + argv[2] + L"\"";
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
  const bool notice = shown.find(L"温馨提示: 打印机端口连接错误.") != std::wstring::npos;
  const bool detail =
      shown.find(L"kestrava-print: Z:\\kestrava-no-such\\x.prn: ") != std::wstring::npos;
  return notice && detail && before == after && status == 1 ? 0 : 1;
}
