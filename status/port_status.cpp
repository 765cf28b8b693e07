#include "status/port_status.h"

#include "status/device_status.h"

#include <algorithm>

#include "i18n/translation.h"
#include "network/network_target.h"

namespace kestrava {
namespace {

// The status lines of IEEE 1284, as the printer drives them; the USB printer class keeps the
// same three bits below BUSY, which it does not have.
constexpr std::uint8_t kNotBusy = 0x80;  // set while the printer can take data
constexpr std::uint8_t kPaperEnd = 0x20;
constexpr std::uint8_t kSelected = 0x10;
constexpr std::uint8_t kNoError = 0x08;  // clear when the printer has a fault

// A reason without its severity: "media-empty-error" is "media-empty"; a warning counts for
// nothing, since the queue still prints.
std::optional<std::string_view> Counted(std::string_view reason) {
  for (std::string_view severity : {"-error", "-report"}) {
    if (reason.ends_with(severity)) return reason.substr(0, reason.size() - severity.size());
  }
  if (reason.ends_with("-warning") || reason == "none") return std::nullopt;
  return reason;
}

// The print system's own words, as its backends put them in a queue's message, for a printer
// they cannot reach; lpstat -p shows them under the queue.
constexpr std::string_view kUnreachableMessages[] = {
    "The printer may not exist or is unavailable at this time.",
    "The printer is unreachable at this time.",
    "The printer is not responding.",
    "The printer did not respond.",
    "Unable to locate printer",
};

// Tells whether the spooler's message for a queue says that its printer cannot be reached.
bool SaysUnreachable(std::string_view message) {
  return std::any_of(std::begin(kUnreachableMessages), std::end(kUnreachableMessages),
                     [message](std::string_view words) { return message.starts_with(words); });
}

std::string WithMessage(const std::string& detail, const std::string& message) {
  return message.empty() ? detail : detail + " (" + message + ")";
}

PortStatus AskNetworkPrinter(const NetworkPrinter& printer, std::chrono::milliseconds answer) {
  const std::string named = NetworkPrinterName(printer);
  // Closed again at once: the printer is asked nothing and sent nothing.
  const auto connection = ConnectToPrinter(printer, answer, nullptr);
  if (!connection) return {PortState::kUnreachable, named + ": " + connection.error().reason};
  return {PortState::kReady,
          Translated("{1} accepted a connection; nothing was sent, and a raw port tells no more",
                     named)};
}

PortStatus AskPrintQueue(const PrintQueue& queue, std::chrono::milliseconds answer) {
  const Result<QueueView> view = AskQueue(queue, answer);
  if (!view) return {PortState::kUnreachable, view.error().reason};
  PortStatus status = StatusOfQueue(*view);
  const std::string asked = queue.name.empty() ? Translated("its default queue {1}", view->name)
                                               : Translated("queue {1}", queue.name);
  status.detail = queue.server.empty()
                      ? Translated("the spooler answers for {1}: {2}", asked, status.detail)
                      : Translated("the spooler on {1} answers for {2}: {3}", queue.server, asked,
                                   status.detail);
  return status;
}

}  // namespace

std::string_view StateName(PortState state) {
  switch (state) {
    case PortState::kReady:
      return "ready";
    case PortState::kBusy:
      return "busy";
    case PortState::kPaperOut:
      return "paper-out";
    case PortState::kOffline:
      return "offline";
    case PortState::kError:
      return "error";
    case PortState::kStopped:
      return "stopped";
    case PortState::kRejecting:
      return "rejecting";
    case PortState::kUnreachable:
      return "unreachable";
  }
  return "unreachable";
}

PortStatus StatusOfPrinterLines(std::uint8_t lines) {
  if (lines & kPaperEnd) return {PortState::kPaperOut, Translated("the printer reports paper out")};
  if (!(lines & kSelected))
    return {PortState::kOffline, Translated("the printer is not selected (off line)")};
  if (!(lines & kNoError)) return {PortState::kError, Translated("the printer reports an error")};
  if (!(lines & kNotBusy)) return {PortState::kBusy, Translated("the printer says it is busy")};
  return {PortState::kReady, Translated("the printer is selected, has paper and reports no error")};
}

PortStatus StatusOfUsbPrinter(std::uint8_t status) {
  if (status & kPaperEnd)
    return {PortState::kPaperOut, Translated("the printer reports paper out")};
  if (!(status & kSelected))
    return {PortState::kOffline, Translated("the printer is not selected (off line)")};
  if (!(status & kNoError)) return {PortState::kError, Translated("the printer reports an error")};
  return {PortState::kReady, Translated("the printer is selected, has paper and reports no error")};
}

PortStatus StatusOfQueue(const QueueView& queue) {
  if (!queue.accepting) {
    return {PortState::kRejecting,
            WithMessage(Translated("the queue accepts no jobs"), queue.message)};
  }
  std::optional<PortStatus> worst;
  for (const std::string& reason : queue.reasons) {
    const std::optional<std::string_view> counted = Counted(reason);
    if (!counted) continue;
    if (counted->starts_with("media-empty") || counted->starts_with("media-needed")) {
      return {PortState::kPaperOut, Translated("the queue reports {1}", reason)};
    }
    // A backend that cannot reach the printer says so while it tries.
    if (*counted == "offline" || *counted == "connecting-to-device") {
      return {PortState::kOffline,
              WithMessage(Translated("the queue reports {1}", reason), queue.message)};
    }
    if (reason.ends_with("-error") && !worst) {
      worst = PortStatus{PortState::kError, Translated("the queue reports {1}", reason)};
    }
  }
  if (worst) return *worst;
  // A queue can still accept jobs, or be printing one, while its printer cannot be reached: the
  // spooler's message says so, and so does the last job's end.
  if (!queue.stopped && SaysUnreachable(queue.message)) {
    return {PortState::kOffline,
            Translated("the queue's printer cannot be reached: {1}", queue.message)};
  }
  if (queue.stopped)
    return {PortState::kStopped, WithMessage(Translated("the queue is stopped"), queue.message)};
  return {PortState::kReady, queue.processing
                                 ? Translated("the queue is printing; a receipt waits its turn")
                                 : Translated("the queue is idle and accepts jobs")};
}

namespace {

struct AskWhatIsNamed {
  std::chrono::milliseconds answer;
  PortStatus operator()(const LocalPortName& local) const {
    return platform::AskDeviceStatus(local.name);
  }
  PortStatus operator()(const NetworkPrinter& printer) const {
    return AskNetworkPrinter(printer, answer);
  }
  PortStatus operator()(const PrintQueue& queue) const { return AskPrintQueue(queue, answer); }
  PortStatus operator()(const PortNameError& error) const {
    return {PortState::kUnreachable, error.reason};
  }
};

}  // namespace

PortStatus AskPortStatus(std::string_view name, std::chrono::milliseconds answer) {
  return std::visit(AskWhatIsNamed{answer}, ParsePortName(name));
}

PortList ListPorts(std::chrono::milliseconds answer) {
  PortList list{platform::ListDevices(), {}};
  Result<std::vector<ListedQueue>> queues = ListQueues(answer);
  if (!queues) {
    list.queues_unlisted = std::move(queues.error().reason);
    return list;
  }
  for (const ListedQueue& queue : *queues) {
    const PortStatus status = StatusOfQueue(queue.view);
    list.ports.push_back(
        {"printer:" + EscapedQueueName(queue.name),
         queue.is_default
             ? Translated("print queue, {1}: {2}; the default queue (printer:)",
                          StateName(status.state), status.detail)
             : Translated("print queue, {1}: {2}", StateName(status.state), status.detail)});
  }
  return list;
}

}  // namespace kestrava
