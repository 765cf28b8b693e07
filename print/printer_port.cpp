/*
 * Collects written bytes in a fixed buffer and hands them to the target: at a line end or a full
 * buffer for a character device, otherwise when the next bytes would not fit. Close hands over the
 * rest before it releases the target, and destruction and move assignment go through it. A failed
 * hand-over sets a flag that stops later ones.
 */
#include "print/printer_port.h"

#include <algorithm>
#include <utility>

namespace kestrava {

std::optional<PrinterPort> PrinterPort::Open(std::string_view name) {
  std::unique_ptr<PortTarget> target = OpenPlatformTarget(name);
  if (!target) return std::nullopt;
  return PrinterPort(std::move(target));
}

PrinterPort::PrinterPort(std::unique_ptr<PortTarget> target)
    : target_(std::move(target)), character_device_(target_ && target_->IsCharacterDevice()) {}

PrinterPort::PrinterPort(PrinterPort&& other) noexcept
    : target_(std::move(other.target_)),
      character_device_(other.character_device_),
      failed_(other.failed_),
      held_(std::exchange(other.held_, 0)),
      buffer_(other.buffer_) {}

PrinterPort& PrinterPort::operator=(PrinterPort&& other) noexcept {
  if (this != &other) {
    Close();
    target_ = std::move(other.target_);
    character_device_ = other.character_device_;
    failed_ = other.failed_;
    held_ = std::exchange(other.held_, 0);
    buffer_ = other.buffer_;
  }
  return *this;
}

PrinterPort::~PrinterPort() { Close(); }

void PrinterPort::Write(const unsigned char* bytes, std::size_t count) {
  if (!target_) {
    failed_ = true;
    return;
  }
  if (failed_) return;

  if (character_device_) {
    // A device gets each line as soon as its end is written, so the printer prints while the
    // next line is still being encoded.
    for (std::size_t i = 0; i < count; ++i) {
      if (held_ == kBufferSize) HandOverBuffer();
      if (failed_) return;
      buffer_[held_++] = bytes[i];
      // CR LF makes two hand-overs: "AB" and CR go out as three bytes, then LF as one.
      if (bytes[i] == 0x0D || bytes[i] == 0x0A) HandOverBuffer();
    }
    return;
  }

  // With 500 bytes held, 20 more would exceed 512, so the 500 go first and the 20 start the buffer
  // afresh.
  if (held_ + count > kBufferSize) HandOverBuffer();
  if (count > kBufferSize) {
    // Larger than the whole buffer: nothing is gained by copying it through.
    if (!failed_ && !target_->HandOver({bytes, count})) failed_ = true;
    return;
  }
  std::copy_n(bytes, count, buffer_.begin() + held_);
  held_ += count;
}

void PrinterPort::HandOverBuffer() {
  // Emptied before the outcome is known: after a failed hand-over Write may still copy into the
  // buffer and needs the room.
  const std::size_t held = std::exchange(held_, 0);
  if (held == 0 || failed_) return;
  if (!target_->HandOver({buffer_.data(), held})) failed_ = true;
}

void PrinterPort::Close() {
  if (!target_) return;
  HandOverBuffer();
  if (!target_->Release()) failed_ = true;
  target_.reset();
}

}  // namespace kestrava
