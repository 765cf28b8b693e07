/*
 * Feeds a stream from a descriptor through one fixed buffer, refilled by underflow when it is
 * empty. The descriptor runs ahead of the reader by the bytes still unread, so seeking corrects
 * for them and then empties the buffer.
 */
#include "pass/interruptible_input_posix.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "interruption/interruption.h"

namespace kestrava {

InterruptibleInput::int_type InterruptibleInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
      return traits_type::to_int_type(*gptr());
    }
    // A signal that stops the pass looks like the end of input to the reader; after other signals
    // the read is tried again.
    if (got == 0 || (errno == EINTR && PassInterrupted())) return traits_type::eof();
    if (errno == EINTR) continue;
    // The stream turns this into its bad state; errno still says why for the message.
    const int error = errno;
    std::system_error failure(error, std::generic_category());
    // Building the exception may change errno, so it is put back.
    errno = error;
    throw failure;
  }
}

InterruptibleInput::pos_type InterruptibleInput::seekoff(off_type offset,
                                                         std::ios_base::seekdir from,
                                                         std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  if (!(which & std::ios_base::in)) return failed;
  // The descriptor stands past what the buffer holds still unread.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return failed;
  const off_t unread = egptr() - gptr();
  off_t target = 0;
  if (from == std::ios_base::beg) {
    target = offset;
  } else if (from == std::ios_base::cur) {
    // With the descriptor at 65536 and 65000 bytes unread, the reader stands at 536.
    target = at - unread + offset;
    // Asking where it stands moves nothing and keeps what was read ahead.
    if (offset == 0) return pos_type(target);
  } else {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    // Finding the end moved the descriptor, so it goes back first; if the final seek fails, it
    // still matches the buffer.
    if (end < 0 || ::lseek(fd_, at, SEEK_SET) < 0) return failed;
    target = end + offset;
  }
  const off_t moved = ::lseek(fd_, target, SEEK_SET);
  if (moved < 0) return failed;
  // Left empty, so that the next read fetches bytes from the new place.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
  return pos_type(moved);
}

InterruptibleInput::pos_type InterruptibleInput::seekpos(pos_type position,
                                                         std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace kestrava
