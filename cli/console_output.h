#pragma once

#include <memory>

namespace kestrava {

// Sends what a tool writes to standard output and standard error the way the platform wants it,
// for as long as it lives. On Windows a console gets the text as UTF-16 through WriteConsoleW,
// whatever its code page, which is never changed; a redirected stream gets the UTF-8 bytes, each
// line ended by CR LF as a Windows text file is. Elsewhere the bytes go out unchanged.
class ConsoleOutput {
 public:
  ConsoleOutput();
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

}  // namespace kestrava
