#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "network/network_lookup.h"
#include "system/result.h"

namespace kestrava::net {

using Clock = std::chrono::steady_clock;

// Returns how much of the time to `deadline` is left, in whole milliseconds, never below 0.
int MillisecondsLeft(Clock::time_point deadline);

// What went wrong on a connection, in the kinds the printer protocol tells apart; for any other
// failure, the system's own words.
struct SocketError {
  enum class Kind { kNone, kRefused, kTimedOut, kReset, kClosed, kInterrupted, kOther };
  Kind kind = Kind::kNone;
  std::string text;
  explicit operator bool() const { return kind != Kind::kNone; }
};

// Returns how messages name what went wrong: "connection refused", "timed out" …
std::string Describe(const SocketError& error);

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

  bool valid() const { return handle_ != kInvalid; }

  // Sends what the socket takes now, never raising a signal; returns how many bytes it took (0
  // when it would have to wait).
  Result<std::size_t, SocketError> Send(std::span<const unsigned char> bytes);

  // Waits up to `milliseconds` for room to send, or for something to read; returns false only
  // when the time ran out.
  [[nodiscard]] bool AwaitWritable(int milliseconds);
  [[nodiscard]] bool AwaitReadable(int milliseconds);

  // Reads what the printer sends back, and drops it.
  Result<Received, SocketError> Receive();

  // Tells the printer that the whole receipt has been sent.
  Result<void, SocketError> ShutdownSending();

  // Returns the error the connection holds, such as a reset that came after the last call.
  SocketError PendingError() const;

  // Returns how many sent bytes the printer's machine has not yet acknowledged; nothing where the
  // platform cannot tell.
  std::optional<int> Unacknowledged() const;

  void Close();

 private:
  static constexpr std::intptr_t kInvalid = -1;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kInvalid;
};

}  // namespace kestrava::net
