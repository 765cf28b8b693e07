#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "system/result.h"

namespace kestrava {

// A receipt that a target took whole but holds rather than prints: a stopped queue keeps its job
// until the queue is started again.
struct HeldJob {
  std::string where;  // how messages name the target, as a failure names it
  std::string id;     // the job as its spooler names it: "receipts-42"
  bool operator==(const HeldJob&) const = default;
};

// What a printer port hands its buffered bytes to: the platform's device or file, a network
// printer, a print queue, or a test's recorder. It is the seam under the port's buffer.
class PortTarget {
 public:
  virtual ~PortTarget() = default;

  // Tells whether the target takes the bytes line by line, which decides when the buffer is
  // handed over.
  virtual bool IsCharacterDevice() const = 0;

  // Hands the bytes to the target in one synchronous hand-over; fails when not all of them were
  // taken.
  virtual Result<void> HandOver(std::span<const unsigned char> bytes) = 0;

  // Releases the target; fails when it reports that what it was given may not all have arrived.
  virtual Result<void> Release() = 0;

  // Releases the target of a receipt that is incomplete at once, waiting for nothing: a
  // terminal's queued bytes are dropped, a queue's job is cancelled. Fails with why the receipt
  // may still partly arrive.
  virtual Result<void> Abandon() {
    static_cast<void>(Release());
    return {};
  }

  // Once released, tells whether the target holds the receipt rather than prints it; its `where`
  // is left for the port to fill in.
  virtual std::optional<HeldJob> Held() const { return std::nullopt; }
};

// A target that was opened, and how messages name where it leads ("LPT1 (/dev/lp0)").
struct NamedTarget {
  std::unique_ptr<PortTarget> target;
  std::string where;
};

// A target that was opened, or why it could not be, with where it would have led.
using OpenedTarget = Result<NamedTarget>;

// Names where a target leads, or would have led, on either side of its opening.
inline OpenedTarget Named(std::string where, Result<std::unique_ptr<PortTarget>> opened) {
  if (!opened) return Unexpected{Failure{std::move(where), std::move(opened.error().reason)}};
  return NamedTarget{std::move(opened).value(), std::move(where)};
}

}  // namespace kestrava
