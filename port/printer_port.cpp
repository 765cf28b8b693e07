/*
 * Carries a pass's bytes from the buffer to the target and settles how the target is let go. Every
 * hand-over first checks for an interruption, and every failure goes through Fail, after which no
 * more bytes are handed over. Close flushes, then either abandons or releases the target, and a
 * null target_ marks the port as closed from then on.
 */
#include "port/printer_port.h"

#include "i18n/translation.h"
#include "interruption/interruption.h"

#include <utility>

namespace kestrava {

PrinterPort::PrinterPort(std::unique_ptr<PortTarget> target, std::string where)
    : target_(std::move(target)), character_device_(target_ && target_->IsCharacterDevice()) {
  failure_.where = std::move(where);
}

// The moved-from port is left with no target, so its destructor's Close does nothing.
PrinterPort::PrinterPort(PrinterPort&& other) noexcept
    : target_(std::move(other.target_)),
      character_device_(other.character_device_),
      failed_(other.failed_),
      failure_(std::move(other.failure_)),
      held_job_(std::move(other.held_job_)),
      held_(std::exchange(other.held_, 0)),
      buffer_(other.buffer_) {}

PrinterPort::~PrinterPort() { Close(); }

void PrinterPort::Fail(std::string reason) {
  // The first failure is kept, as later ones tend to follow from it.
  if (failed_) return;
  failed_ = true;
  failure_.reason = std::move(reason);
}

void PrinterPort::NoteWriteAfterEnd() {
  // Write also comes here after a failure with the target still open; those bytes are dropped
  // silently.
  if (!target_) Fail(Translated("written to after it was closed"));
}

bool PrinterPort::StopIfInterrupted() {
  if (!failed_ && PassInterrupted()) Fail(InterruptedWhilePrinting());
  return failed_;
}

void PrinterPort::HandOverBuffer() {
  // Emptied before the outcome is known, so failed bytes are never sent twice.
  const std::size_t held = std::exchange(held_, 0);
  if (held == 0 || StopIfInterrupted()) return;
  if (Result<void> handed = target_->HandOver({buffer_.data(), held}); !handed) {
    Fail(std::move(handed.error().reason));
  }
}

void PrinterPort::HandOverDirectly(const unsigned char* bytes, std::size_t count) {
  // Larger than the whole buffer: nothing is gained by copying it through.
  if (StopIfInterrupted()) return;
  if (Result<void> handed = target_->HandOver({bytes, count}); !handed) {
    Fail(std::move(handed.error().reason));
  }
}

void PrinterPort::Close() {
  if (!target_) return;
  // Must come first, since a failure here decides between Abandon and Release.
  HandOverBuffer();
  if (StopIfInterrupted()) {
    // An incomplete receipt goes no further: what is still queued is dropped, a job cancelled.
    if (const Result<void> abandoned = target_->Abandon(); !abandoned) {
      failure_.reason += "; " + abandoned.error().reason;
    }
  } else if (Result<void> released = target_->Release(); !released) {
    Fail(std::move(released.error().reason));
  } else if ((held_job_ = target_->Held())) {
    held_job_->where = failure_.where;
  }
  target_.reset();
}

}  // namespace kestrava
