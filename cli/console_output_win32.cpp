#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "cli/console_output.h"
#include "encoding/utf8.h"
#include "i18n/wide_win32.h"

namespace kestrava {
namespace {

// Writes UTF-8 text to one of the process's standard handles.
class StandardHandleBuffer final : public std::streambuf {
 public:
  explicit StandardHandleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  }
  ~StandardHandleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= 4096) Flush(false);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= 4096) Flush(false);
    return count;
  }
  int sync() override {
    Flush(true);
    return 0;
  }

 private:
  // Hands the pending text over; a console takes whole characters only, unless this is the end.
  void Flush(bool all) {
    if (pending_.empty() || !handle_ || handle_ == INVALID_HANDLE_VALUE) return;
    const std::size_t ready = console_ && !all ? WholeCharacters(pending_) : pending_.size();
    const std::string_view text(pending_.data(), ready);
    if (console_) {
      const std::wstring wide = ToWide(text, CP_UTF8);
      DWORD written = 0;
      WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      // A redirected stream gets the lines as a Windows text file holds them, CR LF.
      std::string lines;
      for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
      }
      DWORD written = 0;
      WriteFile(handle_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    }
    pending_.erase(0, ready);
  }

  HANDLE handle_;
  bool console_ = false;
  std::string pending_;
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

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // A console breaks a line at its buffer's width, and a line that fills it exactly and then
  // ends takes a second, empty row: one column is left free.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.dwSize.X > 1) {
    return static_cast<std::size_t>(info.dwSize.X) - 1;
  }
  return kHelpWidth;
}

// Every tool writes UTF-8 here, to a console through UTF-16.
std::string FromTerminalText(std::string_view text) { return std::string(text); }

}  // namespace kestrava
