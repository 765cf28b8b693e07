#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "network/network_lookup.h"
#include "system/result.h"

namespace kestrava::net {

using Clock = std::chrono::steady_clock;

// Returns how much of the time to `deadline` is left, in whole milliseconds, never below 0.
int MillisecondsLeft(Clock::time_point deadline);

// What went wrong on a connection, in the kinds the printer protocol tells apart; for any other
// failure, the system's own words.
struct SocketError {
  enum class Kind {
    kRefused,
    kTimedOut,
    kReset,
    kClosed,
    kInterrupted,
    // A link-local IPv6 address given without the interface it is on; `text` is the address.
    kNoInterface,
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string text;
};

// Tells whether `address` is a link-local IPv6 address that names no interface, which the system
// cannot connect to: the same address may be on every interface.
bool IsLinkLocalWithoutInterface(const sockaddr* address);

// Returns how messages name what went wrong: "connection refused", "timed out" …
std::string Describe(const SocketError& error);

// Returns a socket address as messages name it, by number: "127.0.0.1:9100", "[::1]:9100".
[[nodiscard]] std::string EndpointName(const sockaddr* address, std::size_t length);

// Returns a socket address's host alone, by number: "127.0.0.1", "fe80::1".
std::string NumericHost(const sockaddr* address, std::size_t length);

// A non-blocking stream socket of the platform's own, closed when destroyed: the thin layer under
// the network printer's protocol, one file per platform, each as thin as the platform allows.
class Socket {
 public:
  // What one receive found.
  enum class Received { kData, kEnd, kNothing };

  Socket() = default;
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
  }

  // Starts the platform's sockets once, or says why they cannot be.
  static Result<void> Start();

  // Connects to one address by the deadline, or until `stop` turns non-zero, with Nagle's delay
  // off, since a receipt goes out in small pieces that are each to be printed at once.
  static Result<Socket, SocketError> Connect(const addrinfo& address, Clock::time_point deadline,
                                             const volatile int* stop = nullptr);

  // Listens for connections at `address`, which may be taken again at once after a restart.
  static Result<Socket, SocketError> Listen(const addrinfo& address);

  // Takes `address` as Listen does, without listening yet: until StartListening, a connection
  // there is refused rather than taken by the system for a listener that does not read it.
  static Result<Socket, SocketError> Bind(const addrinfo& address);
  Result<void, SocketError> StartListening();

  // Opens a socket that is never connected, to hold a descriptor in reserve for when the process
  // has no other left; an invalid socket when it has none even for this.
  static Socket Spare();

  // Returns two sockets of this process connected to each other, which read and write without
  // blocking: what is sent to the second, the first can read, so that a thread wakes another
  // that waits on sockets.
  static Result<std::pair<Socket, Socket>, SocketError> Pair();

  // Takes a connection that is waiting, which then reads and writes without blocking as this
  // socket does; an invalid socket when none is waiting.
  Result<Socket, SocketError> Accept();

  // Returns where this socket is bound, and where its peer is, as EndpointName gives them.
  std::string LocalName() const;
  std::string PeerName() const;

  bool valid() const { return handle_ != kInvalid; }

  // Sends what the socket takes now, never raising a signal; returns how many bytes it took (0
  // when it would have to wait).
  Result<std::size_t, SocketError> Send(std::span<const unsigned char> bytes);

  // Waits up to `milliseconds` for room to send, or for something to read; returns false only
  // when the time ran out.
  [[nodiscard]] bool AwaitWritable(int milliseconds);
  [[nodiscard]] bool AwaitReadable(int milliseconds);

  // Waits up to `milliseconds` for any of `sockets` to have something to read, an end or an
  // error included, or for a listening one, a connection to take; returns which have, none when
  // the time ran out.
  static std::vector<bool> AwaitAnyReadable(const std::vector<const Socket*>& sockets,
                                            int milliseconds);

  // Reads what the peer sends: appended to `into`, or dropped without one.
  Result<Received, SocketError> Receive(std::string* into = nullptr);

  // Tells the printer that the whole receipt has been sent.
  Result<void, SocketError> ShutdownSending();

  // Fails with the error the connection holds, such as a reset that came after the last call.
  Result<void, SocketError> CheckPendingError() const;

  // Returns how many sent bytes the printer's machine has not yet acknowledged; nothing where the
  // platform cannot tell.
  std::optional<int> Unacknowledged() const;

  void Close();

  // Closes the connection with a reset rather than an orderly end, so that the peer learns that
  // what it sent was not taken.
  void Reset();

  // Has every close from now on, the one the system makes when the process dies included, reset
  // the connection, so that a peer never takes a death for an orderly end; false undoes it.
  void ResetOnClose(bool reset);

 private:
  static constexpr std::intptr_t kInvalid = -1;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kInvalid;
};

}  // namespace kestrava::net
