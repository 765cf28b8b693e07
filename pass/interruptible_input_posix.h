#pragma once

#include <array>
#include <ios>
#include <streambuf>
#include <utility>

#include "system/unique_fd_posix.h"

namespace kestrava {

// The bytes of a descriptor as a stream buffer that ends as soon as a signal stops the pass, so
// that a pass waiting for more input (a pipe whose writer is slow) notices the signal there,
// where the standard library's own buffer would go on waiting. A descriptor that can seek, a file,
// seeks here too, so that the reader tells a file, which it checks whole before printing, from a
// pipe, which it can read only once.
class InterruptibleInput final : public std::streambuf {
 public:
  // Reads `fd`, which stays open: standard input, which others may go on reading.
  explicit InterruptibleInput(int fd) : fd_(fd) {}
  // Reads `fd` and closes it at the end.
  explicit InterruptibleInput(UniqueFd fd) : owned_(std::move(fd)), fd_(owned_.get()) {}
  InterruptibleInput(const InterruptibleInput&) = delete;
  InterruptibleInput& operator=(const InterruptibleInput&) = delete;

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  UniqueFd owned_;
  int fd_;
  std::array<char, 65536> buffer_{};
};

}  // namespace kestrava
