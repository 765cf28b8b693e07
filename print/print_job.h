#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "print/open_port.h"

namespace kestrava {

// The lines to print, handed out one after the other and asked for at the moment each is needed,
// so that a source can read a text box live or a file as it goes.
class LineSource {
 public:
  virtual ~LineSource() = default;

  // Returns the next line as code page 936 bytes without its line break, valid until the next
  // call; nothing once every line has been handed out.
  virtual std::optional<std::string_view> Next() = 0;
};

// How a printing pass ended.
enum class PrintOutcome {
  kPrinted,
  kNoLines,
  kPortNotOpened,
  kWriteFailed,
};

// How a printing pass ended, and for a port that failed, what failed and why.
struct PrintResult {
  PrintOutcome outcome;
  Failure failure;
  // A printed receipt that waits where it went rather than prints (a stopped queue holds it).
  // The window, which shows nothing for a printed receipt, leaves it unsaid.
  std::optional<HeldJob> held = {};
};

// The caption of every notice a pass shows.
inline constexpr std::string_view kNoticeCaption = "温馨提示";

// Returns the notice the operator is shown for `outcome`; empty for a printed receipt.
std::string_view NoticeText(PrintOutcome outcome);

// Shows the operator a text with a caption and returns once it has been seen.
using ShowNotice = std::function<void(std::string_view text, std::string_view caption)>;

// Opens a port by name.
using PortOpener = std::function<OpenedPort(std::string_view name)>;

// Runs one printing pass: checks for lines, converts the spacing text (throwing EConvertError),
// opens the port, sends the line spacing and every line, and closes the port. Shows a notice for
// every outcome but a printed receipt, and returns the outcome. A line source that throws ends
// the pass there; the port is closed on the way out.
PrintResult PrintJob(LineSource& lines, std::string_view spacing_text, std::string_view port_name,
                     const ShowNotice& show_notice, const PortOpener& open_port = OpenPrinterPort);

}  // namespace kestrava
