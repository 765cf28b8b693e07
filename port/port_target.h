#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrava {

// Why a port could not be opened or written: what was tried and the system's own words for what
// went wrong. The window shows only its notice; the command-line tool prints this as well.
struct PortFailure {
  // The port name, and where it led when that differs: "LPT1 (/dev/lp0)".
  std::string where;
  // "No such file or directory", "connection refused", the spooler's message.
  std::string reason;
  bool operator==(const PortFailure&) const = default;
};

// What a printer port hands its buffered bytes to: the platform's device or file, a network
// printer, a print queue, or a test's recorder. It is the seam under the port's buffer.
class PortTarget {
 public:
  virtual ~PortTarget() = default;

  // Tells whether the target takes the bytes line by line, which decides when the buffer is
  // handed over.
  virtual bool IsCharacterDevice() const = 0;

  // Hands the bytes to the target in one synchronous hand-over; returns false when not all of
  // them were taken.
  virtual bool HandOver(std::span<const unsigned char> bytes) = 0;

  // Releases the target; returns false when it reports that what it was given may not all have
  // arrived.
  virtual bool Release() = 0;

  // Releases the target of a receipt that is incomplete at once, waiting for nothing: a
  // terminal's queued bytes are dropped, a queue's job is cancelled. Returns why the receipt may
  // still partly arrive, or nothing.
  virtual std::string Abandon() {
    static_cast<void>(Release());
    return {};
  }

  // Returns why the last hand-over or the release failed.
  virtual std::string FailureReason() const { return {}; }
};

// A target that was opened, or why it could not be.
struct OpenedTarget {
  std::unique_ptr<PortTarget> target;
  PortFailure failure;  // `where` is always set; `reason` when there is no target
};

}  // namespace kestrava
