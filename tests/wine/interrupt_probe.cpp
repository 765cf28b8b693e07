// Stops a program the way an operator at its console would, for the Windows test of an
// interrupted pass: starts it in a console of the probe's own, waits until the test says the
// program holds its port, then sends it Ctrl+C or Ctrl+Break and reports how it ended.
//   interrupt_probe.exe c|c-waiting|break GO_FILE ERRORS_FILE PROGRAM [ARGUMENT...]
// GO_FILE is a file the test makes once the program holds its port; the program's standard error
// and output go to ERRORS_FILE. With c-waiting, the program's standard input is a pipe that never
// brings anything, so that it waits for its receipt before any port is opened. Prints "status N"
// with the program's exit status; exits 1 when the program never ended or the event could not be
// sent.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The probe lets every console event pass it by, so that only the program acts on it.
BOOL WINAPI LetPass(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  const std::wstring event = argv[1];
  const bool ctrl_c = event != L"break";
  const std::wstring go = argv[2];
  FreeConsole();
  if (!AllocConsole()) return 3;

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE errors = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE never_written = nullptr;
  if (event == L"c-waiting") {
    CloseHandle(input);
    if (!CreatePipe(&input, &never_written, &inheritable, 0)) return 3;
    SetHandleInformation(never_written, HANDLE_FLAG_INHERIT, 0);
  }
  if (errors == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return 3;
  std::wstring command;
  for (int i = 4; i < argc; ++i)
    command += (i > 4 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = errors;
  startup.hStdError = errors;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 4;
  }
  CloseHandle(errors);
  // Set only now, so that the program does not inherit it.
  SetConsoleCtrlHandler(LetPass, TRUE);

  bool ready = false;
  for (int wait = 0; wait < 600 && !ready; ++wait) {
    ready = GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!ready) Sleep(50);
  }
  if (!ready) {
    std::printf("the test never said the program holds its port\n");
    TerminateProcess(child.hProcess, 99);
    return 1;
  }
  // To every program of the console, as the keys at the console send them.
  if (!GenerateConsoleCtrlEvent(ctrl_c ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0)) {
    std::printf("the event could not be sent: %lu\n", GetLastError());
    TerminateProcess(child.hProcess, 99);
    return 1;
  }
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    std::printf("the program did not end within 30 s\n");
    TerminateProcess(child.hProcess, 99);
    return 1;
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  std::printf("status %lu\n", status);
  return 0;
}
