#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "i18n/translation.h"
#include "network/network_socket.h"
#include "system/system_reason_win32.h"

namespace kestrava::net {
namespace {

// FIONBIO is an unsigned code that ioctlsocket takes as a long, as Windows' headers mean it to.
void MakeNonBlocking(SOCKET s) {
  u_long non_blocking = 1;
  ioctlsocket(s, static_cast<long>(FIONBIO), &non_blocking);
}

SocketError ErrorOf(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return {SocketError::Kind::kRefused, {}};
    case WSAETIMEDOUT:
      return {SocketError::Kind::kTimedOut, {}};
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return {SocketError::Kind::kReset, {}};
    case WSAESHUTDOWN:
    case WSAENOTCONN:
      return {SocketError::Kind::kClosed, {}};
    default:
      return {SocketError::Kind::kOther, SystemReason(static_cast<DWORD>(error))};
  }
}

SOCKET Handle(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

[[nodiscard]] bool Await(std::intptr_t handle, SHORT events, int milliseconds) {
  WSAPOLLFD ready{Handle(handle), events, 0};
  return WSAPoll(&ready, 1, milliseconds) != 0;
}

// Returns "HOST:PORT" of one end of a socket, asked of `ask` (getsockname or getpeername); "?"
// when the system cannot say.
std::string NameOfEnd(SOCKET socket, decltype(&getsockname) ask) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (ask(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return EndpointName(reinterpret_cast<const sockaddr*>(&address),
                      static_cast<std::size_t>(length));
}

}  // namespace

Result<void> Socket::Start() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (started) return {};
  return Fail(Translated("Windows sockets cannot be started"));
}

Result<Socket, SocketError> Socket::Connect(const addrinfo& address, Clock::time_point deadline,
                                            const volatile int* stop) {
  if (stop && *stop) return Unexpected{SocketError{SocketError::Kind::kInterrupted, {}}};
  const SOCKET s = socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
  if (s == INVALID_SOCKET) return Unexpected{ErrorOf(WSAGetLastError())};
  Socket connected(static_cast<std::intptr_t>(s));
  MakeNonBlocking(s);
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    const int started = WSAGetLastError();
    if (started == WSAEINVAL && IsLinkLocalWithoutInterface(address.ai_addr)) {
      return Unexpected{SocketError{SocketError::Kind::kNoInterface,
                                    NumericHost(address.ai_addr, address.ai_addrlen)}};
    }
    if (started != WSAEWOULDBLOCK) return Unexpected{ErrorOf(started)};
    // A refused connection shows as an exception on the socket, not as writability. Waited for
    // in short steps, so that a stopped pass notices it here.
    WSAPOLLFD ready{s, POLLWRNORM, 0};
    int waited = 0;
    for (int left = MillisecondsLeft(deadline); left > 0 && waited == 0;
         left = MillisecondsLeft(deadline)) {
      if (stop && *stop) return Unexpected{SocketError{SocketError::Kind::kInterrupted, {}}};
      ready.revents = 0;
      waited = WSAPoll(&ready, 1, std::min(left, 200));
    }
    if (waited == 0) return Unexpected{ErrorOf(WSAETIMEDOUT)};
    if (auto healthy = connected.CheckPendingError(); !healthy) {
      return Unexpected{healthy.error()};
    }
    if (waited < 0 || !(ready.revents & POLLWRNORM)) return Unexpected{ErrorOf(WSAECONNREFUSED)};
  }
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return connected;
}

Result<Socket, SocketError> Socket::Bind(const addrinfo& address) {
  const SOCKET s = socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
  if (s == INVALID_SOCKET) return Unexpected{ErrorOf(WSAGetLastError())};
  Socket bound(static_cast<std::intptr_t>(s));
  // Windows' SO_REUSEADDR would let another program take the port over; its default already
  // lets a restarted listener bind again at once.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  MakeNonBlocking(s);
  if (bind(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    return Unexpected{ErrorOf(WSAGetLastError())};
  }
  return bound;
}

Result<void, SocketError> Socket::StartListening() {
  if (listen(Handle(handle_), SOMAXCONN) != 0) return Unexpected{ErrorOf(WSAGetLastError())};
  return {};
}

Socket Socket::Spare() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? Socket() : Socket(static_cast<std::intptr_t>(s));
}

// Windows has no pair of connected sockets of its own: the two are connected through a listener
// on the loopback address that lives only as long as it takes, and checked to be each other's.
Result<std::pair<Socket, Socket>, SocketError> Socket::Pair() {
  const auto failed = [] { return Unexpected{ErrorOf(WSAGetLastError())}; };
  Socket listening(static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  Socket sending(static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!listening.valid() || !sending.valid()) return failed();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  sockaddr* const at = reinterpret_cast<sockaddr*>(&address);
  if (bind(Handle(listening.handle_), at, length) != 0 ||
      listen(Handle(listening.handle_), 1) != 0 ||
      getsockname(Handle(listening.handle_), at, &length) != 0 ||
      connect(Handle(sending.handle_), at, length) != 0) {
    return failed();
  }
  Socket receiving(static_cast<std::intptr_t>(accept(Handle(listening.handle_), nullptr, nullptr)));
  if (!receiving.valid()) return failed();
  if (receiving.PeerName() != sending.LocalName()) {
    return Unexpected{SocketError{SocketError::Kind::kOther,
                                  Translated("another program took the loopback connection")}};
  }
  MakeNonBlocking(Handle(receiving.handle_));
  MakeNonBlocking(Handle(sending.handle_));
  return std::pair{std::move(receiving), std::move(sending)};
}

Result<Socket, SocketError> Socket::Accept() {
  const SOCKET s = accept(Handle(handle_), nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    // An accepted socket takes the listener's non-blocking mode, which is said again to be sure.
    MakeNonBlocking(s);
    return Socket(static_cast<std::intptr_t>(s));
  }
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK || failure == WSAECONNRESET) return Socket();
  return Unexpected{ErrorOf(failure)};
}

std::string Socket::LocalName() const { return NameOfEnd(Handle(handle_), getsockname); }

std::string Socket::PeerName() const { return NameOfEnd(Handle(handle_), getpeername); }

Result<std::size_t, SocketError> Socket::Send(std::span<const unsigned char> bytes) {
  const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
  const int sent = send(Handle(handle_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return std::size_t{0};
  return Unexpected{ErrorOf(failure)};
}

bool Socket::AwaitWritable(int milliseconds) { return Await(handle_, POLLWRNORM, milliseconds); }

bool Socket::AwaitReadable(int milliseconds) { return Await(handle_, POLLRDNORM, milliseconds); }

std::vector<bool> Socket::AwaitAnyReadable(const std::vector<const Socket*>& sockets,
                                           int milliseconds) {
  std::vector<WSAPOLLFD> watched;
  for (const Socket* socket : sockets) watched.push_back({Handle(socket->handle_), POLLRDNORM, 0});
  std::vector<bool> ready(sockets.size(), false);
  if (WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), milliseconds) <= 0) return ready;
  for (std::size_t i = 0; i < watched.size(); ++i) ready[i] = watched[i].revents != 0;
  return ready;
}

Result<Socket::Received, SocketError> Socket::Receive(std::string* into) {
  char answer[65536];
  const int got = recv(Handle(handle_), answer, into ? static_cast<int>(sizeof answer) : 512, 0);
  if (got > 0) {
    if (into) into->append(answer, static_cast<std::size_t>(got));
    return Received::kData;
  }
  if (got == 0) {
    // Wine gives a reset as the end of the stream, and only its poll tells the two apart.
    WSAPOLLFD ready{Handle(handle_), POLLRDNORM, 0};
    if (WSAPoll(&ready, 1, 0) > 0 && (ready.revents & POLLERR) != 0) {
      return Unexpected{ErrorOf(WSAECONNRESET)};
    }
    return Received::kEnd;
  }
  const int failure = WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return Received::kNothing;
  return Unexpected{ErrorOf(failure)};
}

Result<void, SocketError> Socket::ShutdownSending() {
  if (shutdown(Handle(handle_), SD_SEND) == 0) return {};
  return Unexpected{ErrorOf(WSAGetLastError())};
}

Result<void, SocketError> Socket::CheckPendingError() const {
  int error = 0;
  int size = sizeof error;
  getsockopt(Handle(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  if (error == 0) return {};
  return Unexpected{ErrorOf(error)};
}

// Windows keeps no count of what the peer has acknowledged.
std::optional<int> Socket::Unacknowledged() const { return std::nullopt; }

void Socket::Close() {
  if (handle_ != kInvalid) closesocket(Handle(handle_));
  handle_ = kInvalid;
}

void Socket::ResetOnClose(bool reset) {
  if (handle_ == kInvalid) return;
  // A zero linger time has the close send a reset and drop what was not yet taken.
  const linger abort{static_cast<u_short>(reset ? 1 : 0), 0};
  setsockopt(Handle(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
             sizeof abort);
}

void Socket::Reset() {
  ResetOnClose(true);
  Close();
}

}  // namespace kestrava::net
