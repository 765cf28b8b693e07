#include "network/network_target.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"

namespace kestrava {
namespace {

using net::Clock;
using net::MillisecondsLeft;
using net::Socket;
using net::SocketError;

class SocketTarget final : public PortTarget {
 public:
  SocketTarget(Socket socket, const NetworkTimeouts& timeouts)
      : socket_(std::move(socket)), timeouts_(timeouts) {}

  // A network printer takes a receipt line by line, as a device does, so it starts at once.
  bool IsCharacterDevice() const override { return true; }

  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      const Result<std::size_t, SocketError> sent = socket_.Send(bytes);
      if (!sent) return Fail(net::Describe(sent.error()));
      bytes = bytes.subspan(*sent);
      if (*sent == 0 && !AwaitWritable()) {
        if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
        return Fail(Translated("the printer took no byte for {1}", WaitText(timeouts_.stall)));
      }
    }
    return {};
  }

  Result<void> Release() override {
    if (!socket_.valid()) return {};
    Result<void> confirmed = ConfirmEverythingArrived();
    socket_.Close();
    return confirmed;
  }

  Result<void> Abandon() override {
    socket_.Close();
    return {};
  }

 private:
  // The longest a wait goes before it looks whether a signal or a console event stopped the pass.
  static constexpr int kWaitStepMs = 200;

  // Waits until the printer takes bytes again, for up to the stall limit; false when it did not,
  // or the pass was stopped meanwhile.
  [[nodiscard]] bool AwaitWritable() {
    const Clock::time_point deadline = Clock::now() + timeouts_.stall;
    for (int left = MillisecondsLeft(deadline); left > 0; left = MillisecondsLeft(deadline)) {
      if (socket_.AwaitWritable(std::min(left, kWaitStepMs))) return !PassInterrupted();
      if (PassInterrupted()) return false;
    }
    return false;
  }

  // The send queue running empty proves nothing alone: it also empties when a printer read part
  // of the receipt and closed. A raw-port printer closes its side once it has everything, so
  // its end of file, with no reset after it, is the signal.
  Result<void> ConfirmEverythingArrived() {
    if (const auto shut = socket_.ShutdownSending(); !shut)
      return Fail(net::Describe(shut.error()));
    const Clock::time_point deadline = Clock::now() + timeouts_.close;
    // Ended at the deadline even while a printer keeps sending status bytes.
    for (int left = MillisecondsLeft(deadline); left > 0; left = MillisecondsLeft(deadline)) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      if (!socket_.AwaitReadable(std::min(left, kWaitStepMs))) continue;
      // Whatever the printer says back (status bytes) is read and dropped.
      const Result<Socket::Received, SocketError> received = socket_.Receive();
      if (!received) return Fail(net::Describe(received.error()));
      if (*received == Socket::Received::kEnd) return AwaitAcknowledgement(deadline);
    }
    // The printer keeps the connection open: it counts as printed only if it has acknowledged
    // every byte, where the platform can tell.
    if (auto healthy = socket_.CheckPendingError(); !healthy) {
      return Fail(net::Describe(healthy.error()));
    }
    const std::optional<int> unacknowledged = socket_.Unacknowledged();
    if (unacknowledged && *unacknowledged != 0) {
      return Fail(Translated("the printer has not taken the whole receipt within {1}",
                             WaitText(timeouts_.close)));
    }
    return {};
  }

  // After the printer's end of file, a reset still tells that bytes were lost.
  Result<void> AwaitAcknowledgement(Clock::time_point deadline) {
    for (;;) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      if (auto healthy = socket_.CheckPendingError(); !healthy) {
        return Fail(net::Describe(healthy.error()));
      }
      const std::optional<int> unacknowledged = socket_.Unacknowledged();
      if (!unacknowledged || *unacknowledged <= 0) return {};
      if (MillisecondsLeft(deadline) == 0) {
        return Fail(
            Translated("the printer closed the connection before it had the whole receipt"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Socket socket_;
  NetworkTimeouts timeouts_;
};

}  // namespace

Result<Socket, ReachFailure> ConnectToPrinter(const NetworkPrinter& printer,
                                              std::chrono::milliseconds limit,
                                              const volatile int* stop) {
  if (Result<void> started = Socket::Start(); !started) {
    return Unexpected{ReachFailure{std::move(started.error().reason)}};
  }
  const Clock::time_point deadline = Clock::now() + limit;
  const Result<AddressList, ReachFailure> addresses = LookUp(printer, deadline, stop);
  if (!addresses) return Unexpected{addresses.error()};
  SocketError error{SocketError::Kind::kTimedOut, {}};
  for (const addrinfo* address = addresses->get(); address; address = address->ai_next) {
    if (MillisecondsLeft(deadline) == 0) break;
    Result<Socket, SocketError> connected = Socket::Connect(*address, deadline, stop);
    if (connected) return std::move(connected).value();
    error = connected.error();
    if (error.kind == SocketError::Kind::kInterrupted) break;
  }
  return Unexpected{
      ReachFailure{net::Describe(error), error.kind == SocketError::Kind::kInterrupted}};
}

OpenedTarget OpenNetworkTarget(const NetworkPrinter& printer, const NetworkTimeouts& timeouts) {
  const std::string where = NetworkPrinterName(printer);
  Result<Socket, ReachFailure> connection =
      ConnectToPrinter(printer, timeouts.connect, PassInterruptedFlag());
  if (!connection) {
    return Named(where, Fail(connection.error().stopped ? InterruptedBeforeOpening()
                                                        : connection.error().reason));
  }
  return NamedTarget{std::make_unique<SocketTarget>(std::move(connection).value(), timeouts),
                     where};
}

}  // namespace kestrava
