#include <windows.h>

#include <iostream>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "console/pending_text_buffer.h"
#include "encoding/utf8.h"
#include "encoding/wide_win32.h"

namespace kestrava {
namespace {

// Writes UTF-8 text to a standard handle: to a console as UTF-16, elsewhere as the bytes of a
// Windows text file, each line ended by CR LF. False when it could not be written.
bool WriteToHandle(HANDLE handle, bool console, std::string_view text) {
  DWORD written = 0;
  if (console) {
    const std::wstring wide = ToWide(text, CP_UTF8);
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Writes UTF-8 text to one of the process's standard handles.
class StandardHandleBuffer final : public PendingTextBuffer {
 public:
  explicit StandardHandleBuffer(DWORD which)
      : handle_(GetStdHandle(which)), console_(IsConsole(handle_)) {}
  ~StandardHandleBuffer() override { sync(); }

 protected:
  int sync() override {
    Flush(true);
    return 0;
  }
  // A console takes whole characters only, unless this is the end.
  void Flush(bool all) override {
    std::string& text = pending();
    if (text.empty() || !handle_ || handle_ == INVALID_HANDLE_VALUE) return;
    const std::size_t ready = console_ && !all ? WholeCharacters(text) : text.size();
    static_cast<void>(WriteToHandle(handle_, console_, std::string_view(text.data(), ready)));
    text.erase(0, ready);
  }

 private:
  HANDLE handle_;
  bool console_ = false;
};

}  // namespace

struct ConsoleOutput::Streams {
  StandardHandleBuffer out{STD_OUTPUT_HANDLE};
  StandardHandleBuffer err{STD_ERROR_HANDLE};
  std::streambuf* previous_out = nullptr;
  std::streambuf* previous_err = nullptr;
};

ConsoleOutput::ConsoleOutput() : streams_(std::make_unique<Streams>()) {
  streams_->previous_out = std::cout.rdbuf(&streams_->out);
  streams_->previous_err = std::cerr.rdbuf(&streams_->err);
}

ConsoleOutput::~ConsoleOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(streams_->previous_out);
  std::cerr.rdbuf(streams_->previous_err);
}

std::optional<std::size_t> TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // A console breaks a line at its buffer's width, and a line that fills it exactly and then
  // ends takes a second, empty row: one column is left free.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 1) {
    return static_cast<std::size_t>(info.dwSize.X) - 1;
  }
  return std::nullopt;
}

bool WriteStandardLine(StandardStream which, std::string_view line) {
  const HANDLE handle =
      GetStdHandle(which == StandardStream::kError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  return WriteToHandle(handle, IsConsole(handle), line);
}

// Every tool writes UTF-8 here, to a console through UTF-16.
std::string FromTerminalText(std::string_view text) { return std::string(text); }

}  // namespace kestrava
