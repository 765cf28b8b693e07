#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "network/network_socket.h"

namespace kestrava::net {
namespace {

SocketError ErrorOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return {SocketError::Kind::kRefused, {}};
    case ETIMEDOUT:
      return {SocketError::Kind::kTimedOut, {}};
    case ECONNRESET:
      return {SocketError::Kind::kReset, {}};
    case EPIPE:
    case ENOTCONN:
      return {SocketError::Kind::kClosed, {}};
    default:
      return {SocketError::Kind::kOther, std::strerror(error)};
  }
}

// Waits for `events`; false only when the time ran out, so an interrupted wait is tried again
// by the caller's own loop.
[[nodiscard]] bool Await(int fd, short events, int milliseconds) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, milliseconds) != 0;
}

}  // namespace

Result<void> Socket::Start() { return {}; }

Result<Socket, SocketError> Socket::Connect(const addrinfo& address, Clock::time_point deadline,
                                            const volatile int* stop) {
  const int fd =
      ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) return Unexpected{ErrorOf(errno)};
  Socket socket(fd);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return Unexpected{ErrorOf(errno)};
    pollfd ready{fd, POLLOUT, 0};
    int waited;
    do {
      if (stop && *stop) return Unexpected{SocketError{SocketError::Kind::kInterrupted, {}}};
      waited = ::poll(&ready, 1, MillisecondsLeft(deadline));
    } while (waited < 0 && errno == EINTR);
    // A wait that failed says nothing about the connection, which is not made.
    if (waited < 0) return Unexpected{ErrorOf(errno)};
    if (waited == 0) return Unexpected{ErrorOf(ETIMEDOUT)};
    if (const SocketError pending = socket.PendingError()) return Unexpected{pending};
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

Result<std::size_t, SocketError> Socket::Send(std::span<const unsigned char> bytes) {
  for (;;) {
    // MSG_NOSIGNAL: a printer that went away is an error here, never a signal.
    const ssize_t sent =
        ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return Unexpected{ErrorOf(errno)};
  }
}

bool Socket::AwaitWritable(int milliseconds) {
  return Await(static_cast<int>(handle_), POLLOUT, milliseconds);
}

bool Socket::AwaitReadable(int milliseconds) {
  return Await(static_cast<int>(handle_), POLLIN, milliseconds);
}

Result<Socket::Received, SocketError> Socket::Receive() {
  char answer[512];
  const ssize_t got = ::recv(static_cast<int>(handle_), answer, sizeof answer, 0);
  if (got > 0) return Received::kData;
  if (got == 0) return Received::kEnd;
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Received::kNothing;
  return Unexpected{ErrorOf(errno)};
}

Result<void, SocketError> Socket::ShutdownSending() {
  if (::shutdown(static_cast<int>(handle_), SHUT_WR) == 0) return {};
  return Unexpected{ErrorOf(errno)};
}

SocketError Socket::PendingError() const {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  return error == 0 ? SocketError{} : ErrorOf(error);
}

std::optional<int> Socket::Unacknowledged() const {
  int queued = 0;
  if (::ioctl(static_cast<int>(handle_), SIOCOUTQ, &queued) != 0) return std::nullopt;
  return queued;
}

void Socket::Close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

}  // namespace kestrava::net
