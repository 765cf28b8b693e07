#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "encoding/printer_commands.h"
#include "port/port_target.h"

namespace kestrava {

// The buffered byte stream one printing pass writes to. It owns its target and can be moved, but
// not assigned to, which would close its target with nobody to see whether that failed. Bytes
// pass unchanged. Once a hand-over or the release fails the port remembers
// it and drops every later byte, so a caller can tell an incomplete receipt from a printed one.
class PrinterPort final {
 public:
  static constexpr std::size_t kBufferSize = 512;

  // Wraps an already opened target; `where` names it in a failure.
  explicit PrinterPort(std::unique_ptr<PortTarget> target, std::string where = {});

  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;
  PrinterPort(PrinterPort&& other) noexcept;
  PrinterPort& operator=(PrinterPort&&) = delete;
  ~PrinterPort();

  // Puts the bytes into the buffer, handing it over to the target as the target's kind requires:
  // a device as soon as a CR or LF has gone in, anything else whenever the buffer would overflow.
  void Write(const unsigned char* bytes, std::size_t count) {
    if (failed_ || !target_) return NoteWriteAfterEnd();
    if (character_device_) return WriteToDevice(bytes, count);
    if (held_ + count > kBufferSize) HandOverBuffer();
    if (count > kBufferSize) return HandOverDirectly(bytes, count);
    std::memcpy(buffer_.data() + held_, bytes, count);
    held_ += count;
  }

  // Hands over what the buffer still holds and releases the target.
  void Close();

  // Tells whether any hand-over or the release has failed, or a byte came after the close.
  bool Failed() const { return failed_; }

  // Fails the port once a signal has stopped the pass; tells whether the port has failed.
  [[nodiscard]] bool StopIfInterrupted();

  // Returns what failed and why, once Failed() tells so.
  const Failure& failure() const { return failure_; }

  // Once closed, tells whether the receipt, taken whole, is held where it went rather than
  // printed.
  const std::optional<HeldJob>& held_job() const { return held_job_; }

 private:
  void WriteToDevice(const unsigned char* bytes, std::size_t count) {
    // A device gets each line as soon as its end is written, so the printer prints while the
    // next line is still being encoded.
    for (std::size_t i = 0; i < count && !failed_; ++i) {
      if (held_ == kBufferSize) HandOverBuffer();
      buffer_[held_++] = bytes[i];
      if (bytes[i] == kCarriageReturn || bytes[i] == kLineFeed) HandOverBuffer();
    }
  }

  void HandOverBuffer();
  void HandOverDirectly(const unsigned char* bytes, std::size_t count);
  void NoteWriteAfterEnd();
  void Fail(std::string reason);

  std::unique_ptr<PortTarget> target_;
  bool character_device_ = false;
  bool failed_ = false;
  Failure failure_;
  std::optional<HeldJob> held_job_;
  std::size_t held_ = 0;
  std::array<unsigned char, kBufferSize> buffer_{};
};

}  // namespace kestrava
