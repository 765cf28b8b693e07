#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "print/printer_port.h"

namespace kestrava {

// The lines to print, asked for at the moment each answer is needed.
class Lines {
 public:
  virtual ~Lines() = default;

  // Returns how many lines there are now.
  virtual std::size_t Count() const = 0;

  // Returns line `index` as code page 936 bytes, without its line break.
  virtual std::string Line(std::size_t index) const = 0;
};

// Lines held in a list, for callers that have the whole text at hand.
class LineList final : public Lines {
 public:
  explicit LineList(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::size_t Count() const override { return lines_.size(); }
  std::string Line(std::size_t index) const override { return lines_.at(index); }

 private:
  std::vector<std::string> lines_;
};

// How a printing pass ended.
enum class PrintOutcome {
  kPrinted,
  kNoLines,
  kPortNotOpened,
  kWriteFailed,
};

// Longer lines are cut to this many bytes before they are encoded.
inline constexpr std::size_t kMaxLineBytes = 4096;

// The caption of every notice a pass shows.
inline constexpr std::string_view kNoticeCaption = "温馨提示";

// Returns the notice the operator is shown for `outcome`; empty for a printed receipt.
std::string_view NoticeText(PrintOutcome outcome);

// Shows the operator a text with a caption and returns once it has been seen.
using ShowNotice = std::function<void(std::string_view text, std::string_view caption)>;

// Opens a port by name, or returns nothing.
using PortOpener = std::function<std::optional<PrinterPort>(std::string_view name)>;

// Runs one printing pass: checks for lines, converts the spacing text (throwing EConvertError),
// opens the port, sends the line spacing and every line, and closes the port. Shows a notice for
// every outcome but a printed receipt, and returns the outcome.
PrintOutcome PrintJob(const Lines& lines, std::string_view spacing_text, std::string_view port_name,
                      const ShowNotice& show_notice,
                      const PortOpener& open_port = PrinterPort::Open);

}  // namespace kestrava
