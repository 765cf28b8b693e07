#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pass/input_lines.h"
#include "pass/pass_endings.h"
#include "print/print_job.h"

namespace kestrava {

// How a pass ended, with what the operator is told: the notice (its caption apart), and the
// lines that say what failed, in the tools' words without the program's name.
struct PassReport {
  PassEnding ending = PassEnding::kPrinted;
  std::string notice;
  std::string notice_caption;
  std::vector<std::string> details;
  // What the operator should know of a pass that printed, in the tools' words: a Windows device
  // name that went into a file here, a job that a stopped queue holds.
  std::vector<std::string> warnings;
  // Whether the port was opened, so that bytes may have reached it.
  bool port_opened = false;
  // The pass's own result, for callers that say more about a failed write.
  PrintResult result{};
};

// Where a pass's bytes go: the port it names, or a preview that `open` gives in its place.
enum class PassInto { kPort, kPreview };

// Runs one pass over `lines`, as kestrava-print does: checks what can be checked ahead, then
// prints with `spacing_text` on `port_name` through `open`. Never throws for the text, the
// spacing or the port.
PassReport RunTextPass(InputLines& lines, std::string_view spacing_text, std::string_view port_name,
                       const PortOpener& open, PassInto into = PassInto::kPort);

// Returns a port that keeps what a pass sends in `bytes`, for a preview, up to what a preview
// draws: a longer stream fails the pass as a failed write.
OpenedPort CapturePort(std::string& bytes);

}  // namespace kestrava
