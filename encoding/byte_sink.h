#pragma once

#include <cstddef>

namespace kestrava {

// What the encoder writes to; the printer port is one, a recording sink in a test another.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Takes `count` bytes, in order.
  virtual void Write(const unsigned char* bytes, std::size_t count) = 0;
};

}  // namespace kestrava
