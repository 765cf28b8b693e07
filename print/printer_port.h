#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "encoding/byte_sink.h"
#include "print/port_target.h"

namespace kestrava {

// The buffered byte stream one printing pass writes to. It owns its target, cannot be copied and
// can be moved. Bytes pass unchanged. Once a hand-over or the release fails the port remembers
// it and drops every later byte, so a caller can tell an incomplete receipt from a printed one.
class PrinterPort final : public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 512;

  // Opens the port that `name` names on this platform, or returns nothing.
  static std::optional<PrinterPort> Open(std::string_view name);

  // Wraps an already opened target.
  explicit PrinterPort(std::unique_ptr<PortTarget> target);

  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;
  PrinterPort(PrinterPort&& other) noexcept;
  PrinterPort& operator=(PrinterPort&& other) noexcept;
  ~PrinterPort() override;

  // Puts the bytes into the buffer, handing it over to the target as the target's kind requires.
  void Write(const unsigned char* bytes, std::size_t count) override;

  // Hands over what the buffer still holds and releases the target.
  void Close();

  // Tells whether any hand-over or the release has failed, or a byte came after the close.
  bool Failed() const { return failed_; }

  // Tells whether the port still holds its target.
  bool IsOpen() const { return target_ != nullptr; }

 private:
  void HandOverBuffer();

  std::unique_ptr<PortTarget> target_;
  bool character_device_ = false;
  bool failed_ = false;
  std::size_t held_ = 0;
  std::array<unsigned char, kBufferSize> buffer_{};
};

}  // namespace kestrava
