#pragma once

#include <array>
#include <streambuf>

namespace kestrava {

// The bytes of a descriptor as a stream buffer that ends as soon as a signal stops the pass, so
// that a pass waiting for more input (a pipe whose writer is slow) notices the signal there,
// where the standard library's own buffer would go on waiting.
class InterruptibleInput final : public std::streambuf {
 public:
  explicit InterruptibleInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::array<char, 65536> buffer_{};
};

}  // namespace kestrava
