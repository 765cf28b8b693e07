#include "network/network_socket.h"

#include <algorithm>

#include "i18n/translation.h"

namespace kestrava::net {

std::string Describe(const SocketError& error) {
  switch (error.kind) {
    case SocketError::Kind::kRefused:
      return Translated("connection refused");
    case SocketError::Kind::kTimedOut:
      return Translated("timed out");
    case SocketError::Kind::kReset:
      return Translated("the printer reset the connection");
    case SocketError::Kind::kClosed:
      return Translated("the printer closed the connection");
    case SocketError::Kind::kInterrupted:
      return Translated("interrupted");
    case SocketError::Kind::kNone:
    case SocketError::Kind::kOther:
      break;
  }
  return error.text;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace kestrava::net
