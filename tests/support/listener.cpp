/*
 * Plays a printer on a loopback port from a thread of its own. The constructor binds and listens
 * before it starts the thread, so a client can connect as soon as it returns; the thread then runs
 * Serve, which hands over to TurnAway for the behaviours that take many connections. The test's
 * thread and the server's share `received_` under the mutex, and the flags and the counter as
 * atomics. `stop_` ends the thread, and `finished_` tells Received that no more bytes will be
 * added.
 */
#include "support/listener.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { close(s); }
#endif

#include <chrono>
#include <cstring>

namespace kestrava::testing {
namespace {

void StartSockets() {
#ifdef _WIN32
  // Winsock must be started before the first socket call; the static does it once per process,
  // even when several threads arrive together.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

// Waits up to `ms` for the socket to have something to read (a byte, an end or an error).
bool Readable(Socket s, int ms) {
#ifdef _WIN32
  WSAPOLLFD ready{s, POLLRDNORM, 0};
  return WSAPoll(&ready, 1, ms) > 0;
#else
  pollfd ready{s, POLLIN, 0};
  return poll(&ready, 1, ms) > 0;
#endif
}

// Binds to loopback with the port left at 0, so the system picks a free one, and getsockname reads
// back which. The caller owns the socket returned; on failure it is closed here and `port` is left
// as it was.
Socket Bound(bool ipv6, int receive_buffer, std::uint16_t& port) {
  const Socket s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s == kNoSocket) return kNoSocket;
  // Set before listen, because accepted connections take their buffer size from the listening
  // socket.
  if (receive_buffer > 0) {
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
               sizeof receive_buffer);
  }
  sockaddr_storage address{};
  socklen_t size;
  if (ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    size = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof in4;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                    : reinterpret_cast<sockaddr_in&>(address).sin_port);
  return s;
}

}  // namespace

Listener::Listener(Behaviour behaviour, std::size_t close_after, bool ipv6) {
  StartSockets();
  std::uint16_t port = 0;
  const Socket s = Bound(ipv6, behaviour == Behaviour::kNeverRead ? 4096 : 0, port);
  if (s == kNoSocket || listen(s, 8) != 0) {
    // Leaves `port_` at 0, so ok() is false, and starts no thread.
    if (s != kNoSocket) CloseSocket(s);
    return;
  }
  listening_ = static_cast<std::intptr_t>(s);
  port_ = port;
  // Started last: Serve reads `listening_`, which must be set by then.
  thread_ = std::thread([this, behaviour, close_after] { Serve(behaviour, close_after); });
}

Listener::~Listener() {
  // The order matters: the thread uses the listening socket until it has seen `stop_`, so the
  // socket is closed only after the join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listening_ != -1) CloseSocket(static_cast<Socket>(listening_));
}

// A server that takes each connection and ends it before a byte is read: closed, or reset.
void Listener::TurnAway(bool reset) {
  const auto listening = static_cast<Socket>(listening_);
  while (!stop_) {
    // Waits in steps of 20 ms instead of blocking in accept, so that `stop_` is noticed when
    // nobody connects.
    if (!Readable(listening, 20)) continue;
    const Socket peer = accept(listening, nullptr, nullptr);
    if (peer == kNoSocket) continue;
    ++accepted_;
    if (reset) {
      // A zero linger time has the close send a reset.
      const linger abort{1, 0};
      setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    }
    CloseSocket(peer);
  }
  finished_ = true;
}

void Listener::Serve(Behaviour behaviour, std::size_t close_after) {
  if (behaviour == Behaviour::kCloseEveryConnection ||
      behaviour == Behaviour::kResetEveryConnection) {
    return TurnAway(behaviour == Behaviour::kResetEveryConnection);
  }
  const auto listening = static_cast<Socket>(listening_);
  while (!stop_ && !Readable(listening, 20)) {
  }
  if (stop_) return;
  const Socket peer = accept(listening, nullptr, nullptr);
  if (peer == kNoSocket) return;
  ++accepted_;
  char chunk[4096];
  bool ended = false;
  while (!stop_ && !ended) {
    // kNeverRead leaves the bytes in the small receive buffer; once that is full, the sender can
    // get no further.
    if (behaviour == Behaviour::kNeverRead || !Readable(peer, 20)) {
      if (behaviour == Behaviour::kNeverRead)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    std::size_t want = sizeof chunk;
    if (behaviour == Behaviour::kCloseAfterSomeBytes) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Never asks for more than is still missing, so the rest stays unread in the socket. With
      // `close_after` 10000 and full reads, the sizes are 4096, 4096 and 1808.
      want = std::min(want, close_after - received_.size());
    }
    const int got = recv(peer, chunk, static_cast<int>(want), 0);
    // 0 means the peer has ended its side, a negative value an error; both end the reading.
    if (got <= 0) {
      ended = true;
      break;
    }
    // Taken only after recv has returned, so Received is not held up while the connection is idle.
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.append(chunk, static_cast<std::size_t>(got));
    if (behaviour == Behaviour::kCloseAfterSomeBytes && received_.size() >= close_after) break;
  }
  if (behaviour == Behaviour::kReadAllThenChatter) {
    // Set before the status bytes start, so that Received returns once the job is read rather than
    // up to 8 s later.
    finished_ = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      const char status = 0x12;
      if (send(peer, &status, 1, 0) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (behaviour == Behaviour::kReadAllKeepOpen) {
    finished_ = true;
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  CloseSocket(peer);
  finished_ = true;
}

// Returns a copy, so the thread may go on appending. Under kNeverRead `finished_` stays false
// while the listener lives, so this waits the whole `wait_ms` and returns an empty string.
std::string Listener::Received(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Binds a port to learn a free number, then closes it without ever listening; returns 0 when no
// socket could be bound.
std::uint16_t Listener::UnusedPort() {
  StartSockets();
  std::uint16_t port = 0;
  const Socket s = Bound(false, 0, port);
  if (s != kNoSocket) CloseSocket(s);
  return port;
}

}  // namespace kestrava::testing
