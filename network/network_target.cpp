#include "network/network_target.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "i18n/translation.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "port/interruption.h"

namespace kestrava {
namespace {

using net::Clock;
using net::MillisecondsLeft;
using net::Socket;
using net::SocketError;

// Returns a wait as the messages say it: "60 s", or "300 ms" for a wait of no whole seconds.
std::string WaitText(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  return count % 1000 == 0 ? Translated("{1} s", std::to_string(count / 1000))
                           : Translated("{1} ms", std::to_string(count));
}

class SocketTarget final : public PortTarget {
 public:
  SocketTarget(Socket socket, const NetworkTimeouts& timeouts)
      : socket_(std::move(socket)), timeouts_(timeouts) {}

  // A network printer takes a receipt line by line, as a device does, so it starts at once.
  bool IsCharacterDevice() const override { return true; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      SocketError error;
      const std::optional<std::size_t> sent = socket_.Send(bytes, error);
      if (!sent) return Fail(net::Describe(error));
      bytes = bytes.subspan(*sent);
      if (*sent == 0 && !AwaitWritable()) {
        if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
        return Fail(Translated("the printer took no byte for {1}", WaitText(timeouts_.stall)));
      }
    }
    return true;
  }

  bool Release() override {
    if (!socket_.valid()) return true;
    const bool confirmed = ConfirmEverythingArrived();
    socket_.Close();
    return confirmed;
  }

  std::string Abandon() override {
    socket_.Close();
    return {};
  }

  std::string FailureReason() const override { return reason_; }

 private:
  // The longest a wait goes before it looks whether a signal or a console event stopped the pass.
  static constexpr int kWaitStepMs = 200;

  // Waits until the printer takes bytes again, for up to the stall limit; false when it did not,
  // or the pass was stopped meanwhile.
  bool AwaitWritable() {
    const Clock::time_point deadline = Clock::now() + timeouts_.stall;
    for (int left = MillisecondsLeft(deadline); left > 0; left = MillisecondsLeft(deadline)) {
      if (socket_.AwaitWritable(std::min(left, kWaitStepMs))) return !PassInterrupted();
      if (PassInterrupted()) return false;
    }
    return false;
  }

  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // The send queue running empty proves nothing alone: it also empties when a printer read part
  // of the receipt and closed. A raw-port printer closes its side once it has everything, so
  // its end of file, with no reset after it, is the signal.
  bool ConfirmEverythingArrived() {
    SocketError error;
    if (!socket_.ShutdownSending(error)) return Fail(net::Describe(error));
    const Clock::time_point deadline = Clock::now() + timeouts_.close;
    // Ended at the deadline even while a printer keeps sending status bytes.
    for (int left = MillisecondsLeft(deadline); left > 0; left = MillisecondsLeft(deadline)) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      if (!socket_.AwaitReadable(std::min(left, kWaitStepMs))) continue;
      // Whatever the printer says back (status bytes) is read and dropped.
      switch (socket_.Receive(error)) {
        case Socket::Received::kData:
        case Socket::Received::kNothing:
          continue;
        case Socket::Received::kError:
          return Fail(net::Describe(error));
        case Socket::Received::kEnd:
          return AwaitAcknowledgement(deadline);
      }
    }
    // The printer keeps the connection open: it counts as printed only if it has acknowledged
    // every byte, where the platform can tell.
    if (const SocketError pending = socket_.PendingError()) return Fail(net::Describe(pending));
    const std::optional<int> unacknowledged = socket_.Unacknowledged();
    if (unacknowledged && *unacknowledged != 0) {
      return Fail(Translated("the printer has not taken the whole receipt within {1}",
                             WaitText(timeouts_.close)));
    }
    return true;
  }

  // After the printer's end of file, a reset still tells that bytes were lost.
  bool AwaitAcknowledgement(Clock::time_point deadline) {
    for (;;) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      if (const SocketError pending = socket_.PendingError()) return Fail(net::Describe(pending));
      const std::optional<int> unacknowledged = socket_.Unacknowledged();
      if (!unacknowledged || *unacknowledged <= 0) return true;
      if (MillisecondsLeft(deadline) == 0) {
        return Fail(
            Translated("the printer closed the connection before it had the whole receipt"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Socket socket_;
  NetworkTimeouts timeouts_;
  std::string reason_;
};

}  // namespace

namespace net {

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

}  // namespace net

PrinterConnection ConnectToPrinter(const NetworkPrinter& printer, std::chrono::milliseconds limit,
                                   const volatile int* stop) {
  PrinterConnection connection;
  if (const std::optional<std::string> problem = Socket::Start()) {
    connection.reason = *problem;
    return connection;
  }
  const Clock::time_point deadline = Clock::now() + limit;
  const LookupResult lookup = LookUp(printer, deadline, stop);
  if (!lookup.addresses) {
    connection.reason = lookup.reason;
    connection.stopped = lookup.stopped;
    return connection;
  }
  SocketError error{SocketError::Kind::kTimedOut, {}};
  for (const addrinfo* address = lookup.addresses.get(); address; address = address->ai_next) {
    if (MillisecondsLeft(deadline) == 0) break;
    connection.socket = Socket::Connect(*address, deadline, error, stop);
    if (connection.socket.valid()) return connection;
    if (error.kind == SocketError::Kind::kInterrupted) break;
  }
  connection.stopped = error.kind == SocketError::Kind::kInterrupted;
  connection.reason = net::Describe(error);
  return connection;
}

OpenedTarget OpenNetworkTarget(const NetworkPrinter& printer, const NetworkTimeouts& timeouts) {
  OpenedTarget opened{nullptr, {NetworkPrinterName(printer), {}}};
  PrinterConnection connection = ConnectToPrinter(printer, timeouts.connect, PassInterruptedFlag());
  if (!connection.socket.valid()) {
    opened.failure.reason = connection.stopped ? InterruptedBeforeOpening() : connection.reason;
    return opened;
  }
  opened.target = std::make_unique<SocketTarget>(std::move(connection.socket), timeouts);
  return opened;
}

}  // namespace kestrava
