#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace kestrava {

// What a printer port hands its buffered bytes to: the platform's device or file, or a test's
// recorder. It is the seam under the port's buffer.
class PortTarget {
 public:
  virtual ~PortTarget() = default;

  // Tells whether the target is a character device, which decides when the buffer is handed over.
  virtual bool IsCharacterDevice() const = 0;

  // Hands the bytes to the target in one synchronous hand-over; returns false when not all of
  // them were taken.
  virtual bool HandOver(std::span<const unsigned char> bytes) = 0;

  // Releases the target; returns false when the platform reports that releasing it failed.
  virtual bool Release() = 0;
};

// Opens the device or file that `name` names for reading and writing, or returns nothing.
std::unique_ptr<PortTarget> OpenPlatformTarget(std::string_view name);

}  // namespace kestrava
