#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "print/open_port.h"
#include "system/result.h"

namespace kestrava {

// Why a line source could not hand out its next line: what went wrong, in the operator's words,
// and the line it stopped at, from 1, or 0 when no line is to blame.
struct InputError {
  std::string reason;
  std::size_t line = 0;
};

// The next line to print, nothing once every line has been handed out, or why it could not be.
using NextLine = Result<std::optional<std::string_view>, InputError>;

// The lines to print, handed out one after the other and asked for at the moment each is needed,
// so that a source can read a text box live or a file as it goes.
class LineSource {
 public:
  virtual ~LineSource() = default;

  // Returns the next line as code page 936 bytes without its line break, valid until the next
  // call; nothing once every line has been handed out; or why the next line cannot be read,
  // after which no more are asked for.
  virtual NextLine Next() = 0;
};

// How a printing pass ended.
enum class PrintOutcome {
  kPrinted,
  kNoLines,
  kPortNotOpened,
  kWriteFailed,
  // The line source could not hand out a line: its reader, not the pass, says why.
  kLinesUnread,
};

// How a printing pass ended, and for a port that failed, what failed and why.
struct PrintResult {
  PrintOutcome outcome;
  Failure failure;
  // A printed receipt that waits where it went rather than prints (a stopped queue holds it).
  // The window, which shows nothing for a printed receipt, leaves it unsaid.
  std::optional<HeldJob> held = {};
  // Why the line source could not hand out a line, when it could not.
  InputError unread = {};
};

// The caption of every notice a pass shows.
inline constexpr std::string_view kNoticeCaption = "温馨提示";

// Returns the notice the operator is shown for `outcome`; empty for a printed receipt, and for
// lines that could not be read, which their reader tells of.
std::string_view NoticeText(PrintOutcome outcome);

// Shows the operator a text with a caption and returns once it has been seen.
using ShowNotice = std::function<void(std::string_view text, std::string_view caption)>;

// Opens a port by name.
using PortOpener = std::function<OpenedPort(std::string_view name)>;

// Runs one printing pass: checks for lines, converts the spacing text (throwing EConvertError, as
// ConvertSpacing says why), opens the port, sends the line spacing and every line, and closes the
// port. Shows a notice for every outcome but a printed receipt and lines that could not be read,
// and returns the outcome. A line source that cannot hand out a line ends the pass there, as one
// that throws does; the port is closed on the way out.
PrintResult PrintJob(LineSource& lines, std::string_view spacing_text, std::string_view port_name,
                     const ShowNotice& show_notice, const PortOpener& open_port = OpenPrinterPort);

}  // namespace kestrava
