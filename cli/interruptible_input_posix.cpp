#include "cli/interruptible_input_posix.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "port/interruption.h"

namespace kestrava {

InterruptibleInput::~InterruptibleInput() {
  if (owns_) ::close(fd_);
}

InterruptibleInput::int_type InterruptibleInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got == 0 || (errno == EINTR && PassInterrupted())) return traits_type::eof();
    if (errno == EINTR) continue;
    // The stream turns this into its bad state; errno still says why for the message.
    const int error = errno;
    std::system_error failure(error, std::generic_category());
    errno = error;
    throw failure;
  }
}

}  // namespace kestrava
