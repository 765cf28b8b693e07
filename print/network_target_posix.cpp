#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "print/network_lookup.h"
#include "print/network_target.h"

namespace kestrava {
namespace {

using Clock = std::chrono::steady_clock;
using network_waits::MillisecondsLeft;
using network_waits::WaitText;

std::string Reason(int error) {
  switch (error) {
    case ECONNREFUSED:
      return "connection refused";
    case ETIMEDOUT:
      return "timed out";
    case ECONNRESET:
      return "the printer reset the connection";
    case EPIPE:
    case ENOTCONN:
      return "the printer closed the connection";
    default:
      return std::strerror(error);
  }
}

class SocketTarget final : public PortTarget {
 public:
  SocketTarget(int fd, const NetworkTimeouts& timeouts) : fd_(fd), timeouts_(timeouts) {}
  SocketTarget(const SocketTarget&) = delete;
  SocketTarget& operator=(const SocketTarget&) = delete;
  ~SocketTarget() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A network printer takes a receipt line by line, as a device does, so it starts at once.
  bool IsCharacterDevice() const override { return true; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL: a printer that went away is an error here, never a signal.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready{fd_, POLLOUT, 0};
        const int waited = ::poll(&ready, 1, static_cast<int>(timeouts_.stall.count()));
        if (waited == 0) return Fail("the printer took no byte for " + WaitText(timeouts_.stall));
        continue;
      }
      return Fail(Reason(errno));
    }
    return true;
  }

  bool Release() override {
    if (fd_ < 0) return true;
    const bool confirmed = ConfirmEverythingArrived();
    ::close(fd_);
    fd_ = -1;
    return confirmed;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // Bytes the printer's machine has not yet acknowledged; -1 when that cannot be told.
  int Unacknowledged() const {
    int queued = 0;
    return ::ioctl(fd_, SIOCOUTQ, &queued) == 0 ? queued : -1;
  }

  int PendingError() const {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
  }

  // The send queue running empty proves nothing alone: it also empties when a printer read part
  // of the receipt and closed. A raw-port printer closes its side once it has everything, so
  // its end of file, with no reset after it, is the signal.
  bool ConfirmEverythingArrived() {
    if (::shutdown(fd_, SHUT_WR) != 0) return Fail(Reason(errno));
    const Clock::time_point deadline = Clock::now() + timeouts_.close;
    char answer[512];
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      const int waited = ::poll(&ready, 1, MillisecondsLeft(deadline));
      if (waited < 0 && errno == EINTR) continue;
      if (waited == 0) break;
      // Whatever the printer says back (status bytes) is read and dropped.
      const ssize_t got = ::recv(fd_, answer, sizeof answer, 0);
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fail(Reason(errno));
      return AwaitAcknowledgement(deadline);
    }
    // The printer keeps the connection open: it counts as printed only if it has acknowledged
    // every byte.
    if (const int error = PendingError()) return Fail(Reason(error));
    if (Unacknowledged() != 0) {
      return Fail("the printer has not taken the whole receipt within " +
                  WaitText(timeouts_.close));
    }
    return true;
  }

  // After the printer's end of file, a reset still tells that bytes were lost.
  bool AwaitAcknowledgement(Clock::time_point deadline) {
    for (;;) {
      if (const int error = PendingError()) return Fail(Reason(error));
      const int unacknowledged = Unacknowledged();
      if (unacknowledged <= 0) return true;
      if (MillisecondsLeft(deadline) == 0) {
        return Fail("the printer closed the connection before it had the whole receipt");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int fd_;
  NetworkTimeouts timeouts_;
  std::string reason_;
};

// Connects to one address within the deadline; returns the socket, or -1 with `error` set.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, int& error) {
  const int fd =
      ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    error = errno;
    ::close(fd);
    return -1;
  }
  pollfd ready{fd, POLLOUT, 0};
  int waited;
  do {
    waited = ::poll(&ready, 1, MillisecondsLeft(deadline));
  } while (waited < 0 && errno == EINTR);
  socklen_t size = sizeof error;
  if (waited == 0) {
    error = ETIMEDOUT;
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

OpenedTarget OpenNetworkTarget(const NetworkPrinter& printer, const NetworkTimeouts& timeouts) {
  OpenedTarget opened{nullptr, {NetworkPrinterName(printer), {}}};
  const Clock::time_point deadline = Clock::now() + timeouts.connect;
  const LookupResult lookup = LookUp(printer, deadline);
  if (!lookup.addresses) {
    opened.failure.reason = lookup.reason;
    return opened;
  }
  int error = ETIMEDOUT;
  for (const addrinfo* address = lookup.addresses.get(); address; address = address->ai_next) {
    if (MillisecondsLeft(deadline) == 0) break;
    const int fd = ConnectTo(*address, deadline, error);
    if (fd >= 0) {
      // A receipt goes out in small pieces, each to be printed at once.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      opened.target = std::make_unique<SocketTarget>(fd, timeouts);
      return opened;
    }
  }
  opened.failure.reason = Reason(error);
  return opened;
}

}  // namespace kestrava
