#include "listener/virtual_printer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "i18n/translation.h"
#include "listener/drawing_worker.h"
#include "listener/incoming_jobs.h"
#include "listener/job_folder.h"
#include "listener/job_names.h"
#include "listener/job_store.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "port/limits.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using net::Socket;
using net::SocketError;

// The longest a wait goes before it looks whether the listener was asked to stop.
constexpr int kWaitStepMs = 100;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

VirtualPrinterOptions Named(VirtualPrinterOptions options) {
  if (options.into_name.empty()) options.into_name = Utf8(options.into);
  return options;
}

// Empties a socket of what was sent to it.
void Drain(Socket& socket) {
  for (;;) {
    const Result<Socket::Received, SocketError> got = socket.Receive();
    if (!got || *got != Socket::Received::kData) return;
  }
}

}  // namespace

// A virtual printer's parts: the connections it takes and reads, where it stores their jobs, and
// the worker that draws them, which wakes the serving side through a pair of sockets each time a
// drawing ends.
struct VirtualPrinter::State {
  State(Socket listening, const VirtualPrinterOptions& printer_options, JobFolder job_folder,
        std::pair<Socket, Socket> wakes)
      : options(Named(printer_options)),
        folder(std::move(job_folder)),
        woken(std::move(wakes.first)),
        wake(std::move(wakes.second)),
        store(folder, options.into_name, endings),
        worker(folder, options, [this] { Wake(); }),
        incoming(std::move(listening), options, folder, endings,
                 [this](Incoming& job) { Store(job); }) {}

  VirtualPrinterOptions options;
  JobFolder folder;
  Endings endings;
  // What the start found under a job's name and left alone, in the operator's words.
  std::vector<std::string> skipped;
  Socket woken;  // the serving side's end, readable once a drawing ended
  Socket wake;   // the worker's end
  JobStore store;
  DrawingWorker worker;
  IncomingJobs incoming;

  void Store(Incoming& job) {
    const std::optional<std::size_t> number = store.Store(job);
    if (number) worker.Queue(Drawing{*number, std::move(*job.stream), job.peer}, true);
  }

  void Wake() {
    const unsigned char byte = 1;
    // A wake already waiting is as good as another: a full socket is no failure.
    static_cast<void>(wake.Send({&byte, 1}));
  }

  // Returns the next connection's record to report: a drawn job's first, then one that ended.
  std::optional<JobRecord> Next() {
    if (std::optional<JobRecord> drawn = worker.TakeDrawn()) return drawn;
    if (endings.ended.empty()) return std::nullopt;
    JobRecord record = std::move(endings.ended.front());
    endings.ended.pop_front();
    return record;
  }

  // Waits up to `milliseconds` for a connection, a job's bytes or the end of a drawing, and
  // serves what came.
  void Await(int milliseconds, net::Clock::time_point now) {
    std::vector<const Socket*> watched{&woken};
    incoming.Watch(watched, now);
    const std::vector<bool> ready = Socket::AwaitAnyReadable(watched, milliseconds);
    if (ready[0]) Drain(woken);
    incoming.Serve(ready, 1);
  }

  void QueueUndrawn();
};

// Jobs whose bytes a listener before this one stored and did not draw, because it was stopped
// or died first: their drawing is done now, the picture of an unfinished one made again.
void VirtualPrinter::State::QueueUndrawn() {
  const std::vector<std::size_t> numbers = JobsIn(folder);
  for (const std::size_t number : numbers) {
    const std::string stream_name = JobName(number, kStreamExtension);
    if (!folder.Holds(stream_name) || folder.Holds(JobName(number, kDumpExtension))) continue;
    const std::string shown = ShownJobFile(options.into_name, number, kStreamExtension);
    if (!folder.HoldsRegularFile(stream_name)) {
      skipped.push_back(Translated("{1} is no regular file; it is left as it is", shown));
      continue;
    }
    Result<FolderFile> stream = folder.OpenStored(stream_name);
    if (!stream) {
      skipped.push_back(
          Translated("cannot read {1}: {2}; it is left as it is", shown, stream.error().reason));
      continue;
    }
    // One that another listener on the folder is drawing is that listener's.
    if (!stream->TryHold()) continue;
    static_cast<void>(folder.Remove(JobName(number, kPictureExtension)));
    worker.Queue(Drawing{number, std::move(stream).value(), Translated("an earlier run")}, false);
  }
  if (!numbers.empty()) store.NumberFrom(numbers.back() + 1);
}

VirtualPrinter::VirtualPrinter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VirtualPrinter::VirtualPrinter(VirtualPrinter&&) noexcept = default;
VirtualPrinter::~VirtualPrinter() = default;

Result<VirtualPrinter> VirtualPrinter::Open(const VirtualPrinterOptions& options,
                                            const volatile int* stop) {
  const std::string named = NetworkPrinterName(options.address);
  if (Result<void> started = Socket::Start(); !started) return Unexpected{started.error()};
  const auto addresses = LookUp(options.address, net::Clock::now() + kAnswerTime, stop);
  if (!addresses) {
    return Fail(Translated(
        "cannot listen on {1}: {2}", named,
        addresses.error().stopped ? Translated("interrupted") : addresses.error().reason));
  }
  SocketError error{SocketError::Kind::kOther, Translated("no address")};
  std::optional<Socket> bound;
  for (const addrinfo* address = addresses->get(); address && !bound; address = address->ai_next) {
    Result<Socket, SocketError> opened = Socket::Bind(*address);
    if (opened) {
      bound.emplace(std::move(opened).value());
    } else {
      error = opened.error();
    }
  }
  if (!bound) return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(error)));
  Result<std::pair<Socket, Socket>, SocketError> wakes = Socket::Pair();
  if (!wakes)
    return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(wakes.error())));
  // The folder is made only for a listener that has its address.
  Result<JobFolder> folder = JobFolder::Open(options.into);
  if (!folder) return Unexpected{folder.error()};
  folder->RemoveLeftovers();
  auto state = std::make_unique<State>(std::move(*bound), options, std::move(folder).value(),
                                       std::move(wakes).value());
  state->QueueUndrawn();
  // Only now, the start's own work done, are connections taken: a sender never waits on a
  // listener that is not yet serving while the system takes its bytes.
  if (Result<void, SocketError> listening = state->incoming.StartListening(); !listening) {
    return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(listening.error())));
  }
  return VirtualPrinter(std::move(state));
}

std::string VirtualPrinter::Address() const { return "tcp://" + state_->incoming.LocalName(); }

const std::vector<std::string>& VirtualPrinter::Skipped() const { return state_->skipped; }

std::optional<JobRecord> VirtualPrinter::ServeNext(std::chrono::milliseconds wait,
                                                   const volatile int* stop) {
  State& state = *state_;
  const net::Clock::time_point until = net::Clock::now() + wait;
  for (;;) {
    if (stop && *stop) return std::nullopt;
    if (std::optional<JobRecord> record = state.Next()) return record;
    const net::Clock::time_point now = net::Clock::now();
    state.incoming.EndOnePastItsTime(now);
    if (!state.endings.ended.empty()) continue;
    const int left = net::MillisecondsLeft(state.incoming.NextDeadline(until));
    if (left == 0 && now >= until) return std::nullopt;
    state.Await(std::min(std::max(left, 1), kWaitStepMs), now);
  }
}

ServedJobs VirtualPrinter::Serve(const volatile int* stop,
                                 const std::function<void(const JobRecord&)>& report) {
  State& state = *state_;
  while (!(stop && *stop)) {
    const std::optional<JobRecord> job = ServeNext(std::chrono::milliseconds(kWaitStepMs), stop);
    if (job) report(*job);
  }
  // A job still coming in is not stored, and its sender is told so.
  state.incoming.RefuseAll(Translated("interrupted"));
  for (const JobRecord& job : state.endings.ended) report(job);
  state.endings.ended.clear();
  // What was drawn is said, a drawing that ends as it is stopped included; what was not is left
  // to the next listener on the folder.
  for (const JobRecord& job : state.worker.Stop()) report(job);
  return state.endings.served;
}

}  // namespace kestrava
