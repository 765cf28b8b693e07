#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// Sends what a tool writes to standard output and standard error the way the platform wants it,
// for as long as it lives. On Windows a console gets the text as UTF-16 through WriteConsoleW,
// whatever its code page, which is never changed; a redirected stream gets the UTF-8 bytes, each
// line ended by CR LF as a Windows text file is. Elsewhere the text goes out in the code set of
// the user's locale (GBK under zh_CN.GBK), and unchanged under a UTF-8, C or POSIX locale.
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

// Returns how many columns the terminal or console that standard output shows in has, or nothing
// when standard output goes elsewhere.
[[nodiscard]] std::optional<std::size_t> TerminalColumns();

// The two streams a tool writes its text to.
enum class StandardStream { kOutput, kError };

// Writes one line of the tools' text (UTF-8, its break included) to standard output or error as
// ConsoleOutput would, but straight to the stream, outside the C++ streams, for a thread of its
// own that must never hold them; false when the line could not be written, as when the reader is
// gone, which never raises a signal.
bool WriteStandardLine(StandardStream which, std::string_view line);

// Returns what another of the tools wrote for this terminal, in its code set, as this program
// holds its own texts (UTF-8), so that it can be read and written out again only once converted.
std::string FromTerminalText(std::string_view text);

}  // namespace kestrava
