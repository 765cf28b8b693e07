/*
 * Runs TCP sockets through Linux system calls, with `handle_` as the descriptor the methods share.
 * A connection comes from Connect, or from Bind, then StartListening, then Accept; all of these
 * make non-blocking sockets. Send and Receive therefore return at once when nothing can move, and
 * the caller waits with the Await methods before trying again. A failed call's errno goes through
 * ErrorOf, so callers see a SocketError kind and not a system number.
 */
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
#include <utility>

#include "network/network_socket.h"
#include "system/unique_fd_posix.h"

namespace kestrava::net {
namespace {

// Only the default case carries the system's text; for the other kinds the kind alone tells what
// happened.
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

// Returns "HOST:PORT" of one end of a socket, asked of `ask` (getsockname or getpeername); "?"
// when the system cannot say.
std::string NameOfEnd(int fd, decltype(&::getsockname) ask) {
  sockaddr_storage address{};
  // Goes in as the room available and comes back as the size of the address written, which
  // EndpointName needs.
  socklen_t length = sizeof address;
  if (ask(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return EndpointName(reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace

// Nothing needs starting here, but ConnectToPrinter calls this first on either platform, since
// Windows must load its sockets.
Result<void> Socket::Start() { return {}; }

// `stop` may be null. It is looked at before each wait, and a wait runs for the whole time left,
// so a change is noticed early only when a signal breaks the poll with EINTR.
Result<Socket, SocketError> Socket::Connect(const addrinfo& address, Clock::time_point deadline,
                                            const volatile int* stop) {
  const int fd =
      ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) return Unexpected{ErrorOf(errno)};
  Socket socket(fd);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    // Tested before the general case, so that a link-local address lacking its interface is
    // reported as that, with the address, and not as a bare invalid argument.
    if (errno == EINVAL && IsLinkLocalWithoutInterface(address.ai_addr)) {
      return Unexpected{SocketError{SocketError::Kind::kNoInterface,
                                    NumericHost(address.ai_addr, address.ai_addrlen)}};
    }
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on, and poll
    // reports its end as writability.
    if (errno != EINPROGRESS) return Unexpected{ErrorOf(errno)};
    pollfd ready{fd, POLLOUT, 0};
    int waited;
    do {
      if (stop && *stop) return Unexpected{SocketError{SocketError::Kind::kInterrupted, {}}};
      waited = ::poll(&ready, 1, MillisecondsLeft(deadline));
    } while (waited < 0 && errno == EINTR);
    // A wait that failed says nothing about the connection, which is not made.
    if (waited < 0) return Unexpected{ErrorOf(errno)};
    // A poll that runs out of time sets no errno, so the code is supplied by hand.
    if (waited == 0) return Unexpected{ErrorOf(ETIMEDOUT)};
    // A refused connection also wakes the poll; only the socket's pending error tells it from one
    // that was made.
    if (auto healthy = socket.CheckPendingError(); !healthy) return Unexpected{healthy.error()};
  }
  // Turns off Nagle's delay, so small pieces leave without waiting for earlier ones to be
  // acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

Result<Socket, SocketError> Socket::Bind(const addrinfo& address) {
  Socket socket(
      ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
  if (!socket.valid()) return Unexpected{ErrorOf(errno)};
  const int fd = static_cast<int>(socket.handle_);
  // Has to be set before bind: it lets a restarted listener take its port while old connections
  // linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, address.ai_addr, address.ai_addrlen) != 0) return Unexpected{ErrorOf(errno)};
  return socket;
}

Result<void, SocketError> Socket::StartListening() {
  if (::listen(static_cast<int>(handle_), SOMAXCONN) != 0) return Unexpected{ErrorOf(errno)};
  return {};
}

Socket Socket::Spare() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

Result<std::pair<Socket, Socket>, SocketError> Socket::Pair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    return Unexpected{ErrorOf(errno)};
  }
  // Either end can read and write here, but the Windows version returns the receiving end first,
  // so code for both should read from the first.
  return std::pair{Socket(ends[0]), Socket(ends[1])};
}

// An empty Socket means no connection is waiting, which is not an error. The flags are given to
// accept4 because Linux does not pass the listener's non-blocking mode on.
Result<Socket, SocketError> Socket::Accept() {
  for (;;) {
    const int fd =
        ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return Socket(fd);
    if (errno == EINTR) continue;
    // A connection that went before it was taken is as good as none.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return Socket();
    return Unexpected{ErrorOf(errno)};
  }
}

std::string Socket::LocalName() const {
  return NameOfEnd(static_cast<int>(handle_), ::getsockname);
}

std::string Socket::PeerName() const { return NameOfEnd(static_cast<int>(handle_), ::getpeername); }

// May take only part of `bytes`: if 65536 of 100000 are taken, the caller sends the remaining
// 34464 itself. Zero for a non-empty span means the send queue is full, the cue for AwaitWritable.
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

// Answers keep the order of `sockets`, whose pointers must not be null. A timeout and a failed
// poll both give all false.
std::vector<bool> Socket::AwaitAnyReadable(const std::vector<const Socket*>& sockets,
                                           int milliseconds) {
  std::vector<pollfd> watched;
  watched.reserve(sockets.size());
  for (const Socket* socket : sockets) {
    watched.push_back({static_cast<int>(socket->handle_), POLLIN, 0});
  }
  std::vector<bool> ready(sockets.size(), false);
  if (::poll(watched.data(), watched.size(), milliseconds) <= 0) return ready;
  // Any event counts, a hang-up or an error too, so that the following Receive finds it out.
  for (std::size_t i = 0; i < watched.size(); ++i) ready[i] = watched[i].revents != 0;
  return ready;
}

// Makes one read per call and appends to `into`. With null, up to 512 bytes are read and dropped,
// as SocketTarget does with status bytes.
Result<Socket::Received, SocketError> Socket::Receive(std::string* into) {
  char answer[65536];
  const ssize_t got = ::recv(static_cast<int>(handle_), answer, into ? sizeof answer : 512, 0);
  if (got > 0) {
    if (into) into->append(answer, static_cast<std::size_t>(got));
    return Received::kData;
  }
  if (got == 0) return Received::kEnd;
  // Unlike in Send, an interrupted call is not repeated but reported as nothing, which lets the
  // caller's loop check for a stop.
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Received::kNothing;
  return Unexpected{ErrorOf(errno)};
}

// Closes the sending half only; Receive still works, and SocketTarget relies on that to see the
// printer's end of file.
Result<void, SocketError> Socket::ShutdownSending() {
  if (::shutdown(static_cast<int>(handle_), SHUT_WR) == 0) return {};
  return Unexpected{ErrorOf(errno)};
}

// Reading SO_ERROR also clears it, so a pending error is reported once and the caller must act on
// it.
Result<void, SocketError> Socket::CheckPendingError() const {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  if (error == 0) return {};
  return Unexpected{ErrorOf(error)};
}

// Counts bytes still in the send queue, sent but unacknowledged ones included; empty when the
// system cannot tell.
std::optional<int> Socket::Unacknowledged() const {
  int queued = 0;
  if (::ioctl(static_cast<int>(handle_), SIOCOUTQ, &queued) != 0) return std::nullopt;
  return queued;
}

void Socket::Close() {
  // Closed as every descriptor is, by its owner; a close that fails has nothing left to undo.
  if (handle_ != kInvalid) {
    // The handle is marked invalid before the close, so a second Close does nothing.
    static_cast<void>(UniqueFd(static_cast<int>(std::exchange(handle_, kInvalid))).Close());
  }
}

void Socket::ResetOnClose(bool reset) {
  if (handle_ == kInvalid) return;
  // A zero linger time has the close send a reset and drop what was not yet taken.
  const linger abort{reset ? 1 : 0, 0};
  ::setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// The linger option must be set while the descriptor is still open, hence this order.
void Socket::Reset() {
  ResetOnClose(true);
  Close();
}

}  // namespace kestrava::net
