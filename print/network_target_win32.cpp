/*
 * Sends a receipt to a network printer over a non-blocking TCP socket, so that connecting, sending
 * and closing are each bounded by a timeout. OpenNetworkTarget tries the looked-up addresses in
 * turn and gives the first connected socket to a SocketTarget, which owns it from then on.
 * HandOver may be called repeatedly, but Release comes last, because it ends the sending side
 * before it waits for the printer's answer. A failed step leaves its reason as text, in the target
 * or in the returned failure.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "print/network_lookup.h"
#include "print/network_target.h"
#include "print/system_reason_win32.h"

namespace kestrava {
namespace {

using Clock = std::chrono::steady_clock;
using network_waits::MillisecondsLeft;
using network_waits::WaitText;

std::string Reason(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAETIMEDOUT:
      return "timed out";
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return "the printer reset the connection";
    case WSAESHUTDOWN:
    case WSAENOTCONN:
      return "the printer closed the connection";
    default:
      return SystemReason(static_cast<DWORD>(error));
  }
}

// Waits until the socket can be written to (or read from), or the time is up; returns false then.
bool Await(SOCKET socket, bool write, int milliseconds) {
  WSAPOLLFD ready{socket, static_cast<SHORT>(write ? POLLWRNORM : POLLRDNORM), 0};
  // A socket in error also counts as ready, so the send or recv that follows reports the cause.
  return WSAPoll(&ready, 1, milliseconds) > 0;
}

class SocketTarget final : public PortTarget {
 public:
  SocketTarget(SOCKET socket, const NetworkTimeouts& timeouts)
      : socket_(socket), timeouts_(timeouts) {}
  SocketTarget(const SocketTarget&) = delete;
  SocketTarget& operator=(const SocketTarget&) = delete;
  ~SocketTarget() override {
    // A target dropped without Release is closed here with no check that the receipt arrived.
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }

  // A network printer takes a receipt line by line, as a device does, so it starts at once.
  bool IsCharacterDevice() const override { return true; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      // send takes its length as an int, so a piece is capped at 1 MiB: 2.5 MiB needs at least
      // three sends.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      const int sent = send(socket_, reinterpret_cast<const char*>(bytes.data()), chunk, 0);
      if (sent > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
        continue;
      }
      const int error = WSAGetLastError();
      if (sent == SOCKET_ERROR && error == WSAEWOULDBLOCK) {
        // The stall time starts afresh at each wait, so a slow printer that keeps taking bytes is
        // not given up, however long the receipt.
        if (!Await(socket_, true, static_cast<int>(timeouts_.stall.count()))) {
          return Fail("the printer took no byte for " + WaitText(timeouts_.stall));
        }
        continue;
      }
      return Fail(Reason(error));
    }
    return true;
  }

  bool Release() override {
    if (socket_ == INVALID_SOCKET) return true;
    const bool confirmed = ConfirmEverythingArrived();
    closesocket(socket_);
    // Marks the socket as gone, so that a second Release returns true at once and the destructor
    // does not close it again.
    socket_ = INVALID_SOCKET;
    return confirmed;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // A raw-port printer closes its side once it has everything: its end of file, with no reset
  // before it, is the signal. Windows cannot tell how much the printer has acknowledged, so a
  // printer that keeps the connection open past the wait counts as printed.
  bool ConfirmEverythingArrived() {
    // Only the sending side ends; the receiving side stays open to see the printer's end of file.
    if (shutdown(socket_, SD_SEND) != 0) return Fail(Reason(WSAGetLastError()));
    const Clock::time_point deadline = Clock::now() + timeouts_.close;
    char answer[512];
    // The deadline is fixed before the loop, so status bytes that keep coming cannot stretch the
    // wait.
    while (Await(socket_, false, MillisecondsLeft(deadline))) {
      const int got = recv(socket_, answer, sizeof answer, 0);
      if (got > 0) continue;
      if (got == 0) return true;
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) continue;
      return Fail(Reason(error));
    }
    return true;
  }

  SOCKET socket_;
  NetworkTimeouts timeouts_;
  std::string reason_;
};

// Returns a connected socket, still non-blocking, that the caller must close, or INVALID_SOCKET
// with the reason in `error`.
SOCKET ConnectTo(const addrinfo& address, Clock::time_point deadline, int& error) {
  const SOCKET s = socket(address.ai_family, SOCK_STREAM, address.ai_protocol);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return INVALID_SOCKET;
  }
  u_long non_blocking = 1;
  // Set before connect, which would otherwise block past the deadline.
  ioctlsocket(s, FIONBIO, &non_blocking);
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return s;
  error = WSAGetLastError();
  if (error != WSAEWOULDBLOCK) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  // A refused connection shows as an exception on the socket, not as writability.
  WSAPOLLFD ready{s, POLLWRNORM, 0};
  const int waited = WSAPoll(&ready, 1, MillisecondsLeft(deadline));
  int so_error = 0;
  int size = sizeof so_error;
  getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &size);
  if (waited > 0 && so_error == 0 && (ready.revents & POLLWRNORM)) return s;
  // No event in time is a timeout; otherwise the socket's own error is used, and refusal stands in
  // when it reports none.
  error = waited == 0 ? WSAETIMEDOUT : (so_error != 0 ? so_error : WSAECONNREFUSED);
  closesocket(s);
  return INVALID_SOCKET;
}

bool StartWinsock() {
  // The static runs WSAStartup once per process, and later calls return that first result, a
  // failure included.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

OpenedTarget OpenNetworkTarget(const NetworkPrinter& printer, const NetworkTimeouts& timeouts) {
  OpenedTarget opened{nullptr, {NetworkPrinterName(printer), {}}};
  if (!StartWinsock()) {
    opened.failure.reason = "Windows sockets cannot be started";
    return opened;
  }
  const Clock::time_point deadline = Clock::now() + timeouts.connect;
  const LookupResult lookup = LookUp(printer, deadline);
  if (!lookup.addresses) {
    opened.failure.reason = lookup.reason;
    return opened;
  }
  // Reported as it stands if the lookup used up the time; otherwise the last address tried sets
  // the reason.
  int error = WSAETIMEDOUT;
  for (const addrinfo* address = lookup.addresses.get(); address; address = address->ai_next) {
    // All addresses share one deadline: with 5 s allowed and 4 s spent on the first, the second
    // gets 1 s.
    if (MillisecondsLeft(deadline) == 0) break;
    const SOCKET s = ConnectTo(*address, deadline, error);
    if (s != INVALID_SOCKET) {
      const BOOL on = TRUE;
      // Sends small pieces without holding them back to be joined with later ones.
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      opened.target = std::make_unique<SocketTarget>(s, timeouts);
      return opened;
    }
  }
  opened.failure.reason = Reason(error);
  return opened;
}

}  // namespace kestrava
