#pragma once

#include <string_view>

namespace kestrava {

// How a pass over a receipt's text ended, as the tools tell the endings apart.
enum class PassEnding {
  kPrinted,
  kNoText,
  kBadSpacing,
  kCannotOpen,
  kWriteFailed,
  // The text could not be read or is not UTF-8.
  kBadInput,
};

// How a tool ends, as its exit status says.
enum class ExitStatus {
  // The receipt was printed, or a port is ready; nothing is shown.
  kPrinted = 0,
  // A notice was shown: the receipt was not printed, or not whole; or a port is not ready.
  kNotice = 1,
  // The arguments or the input are wrong, so nothing was tried.
  kBadInput = 2,
  // The receipt was taken whole but waits where it went, in a stopped queue: printing it again
  // would print it twice once the queue is started.
  kHeld = 3,
};

// Returns the status a process ends with.
constexpr int ExitCode(ExitStatus status) { return static_cast<int>(status); }

// One ending of a pass, as everything that tells of it names it: the name the agent answers and
// logs it by, the HTTP status of that answer, and the status the tool exits with (a printed
// receipt that a stopped queue holds aside).
struct PassEndingRow {
  std::string_view name;
  unsigned http_status;
  ExitStatus exit_status;
};

// The endings' table: the row of each ending. An ending without its row does not build.
constexpr PassEndingRow EndingRow(PassEnding ending) {
  switch (ending) {
    case PassEnding::kPrinted:
      return {"printed", 200, ExitStatus::kPrinted};
    case PassEnding::kNoText:
      return {"no-text", 400, ExitStatus::kNotice};
    case PassEnding::kBadSpacing:
      return {"bad-spacing", 400, ExitStatus::kBadInput};
    case PassEnding::kCannotOpen:
      return {"cannot-open", 503, ExitStatus::kNotice};
    case PassEnding::kWriteFailed:
      return {"write-failed", 502, ExitStatus::kNotice};
    case PassEnding::kBadInput:
      return {"bad-text", 400, ExitStatus::kBadInput};
  }
  return {"", 500, ExitStatus::kNotice};
}

}  // namespace kestrava
