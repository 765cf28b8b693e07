#include "listener/virtual_printer.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "i18n/translation.h"
#include "network/network_lookup.h"
#include "preview/dump.h"
#include "preview/paper.h"
#include "preview/render.h"
#include "preview/stream_parser.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using net::Socket;
using net::SocketError;

constexpr std::string_view kJobPrefix = "job-";
// The longest a wait goes before it looks whether the listener was asked to stop.
constexpr int kWaitStepMs = 200;
// How many jobs may come in side by side; more senders wait to be taken, each job's memory being
// bounded by the job size.
constexpr std::size_t kMostJobsAtOnce = 8;

fs::path JobFile(const fs::path& folder, std::size_t number, std::string_view extension) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return folder / (std::string(kJobPrefix) + digits + std::string(extension));
}

// Returns the number of a job's file, "job-000042.png" and "job-000042.txt" being job 42;
// nothing for any other file, a number spelled otherwise among them.
std::optional<std::size_t> JobNumber(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string extension = file.extension().string();
  if (!name.starts_with(kJobPrefix) || (extension != ".png" && extension != ".txt")) {
    return std::nullopt;
  }
  const std::string_view digits =
      std::string_view(name).substr(kJobPrefix.size(), name.size() - kJobPrefix.size() - 4);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      JobFile({}, number, extension).filename() != file.filename()) {
    return std::nullopt;
  }
  return number;
}

// Returns the numbers of the jobs the folder holds, lowest first.
std::vector<std::size_t> JobsIn(const fs::path& folder) {
  std::vector<std::size_t> numbers;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (const std::optional<std::size_t> number = JobNumber(entry.path())) {
      numbers.push_back(*number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Returns a number that tells this process's scratch files from another's.
std::size_t ScratchTag() {
  static const std::size_t tag = std::random_device{}();
  return tag;
}

// Writes a text file whole or not at all: into a scratch file beside it, renamed once complete.
Result<void> WriteWhole(const fs::path& path, std::string_view text) {
  // Named for this process too: two listeners sharing a folder never write into one scratch file.
  std::string name = ".";
  name += path.filename().string();
  name += ".partial-";
  name += std::to_string(ScratchTag());
  const fs::path scratch = path.parent_path() / name;
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(scratch, ignored);
      return Fail(Translated("cannot write {1}", path.string()));
    }
  }
  std::error_code ec;
  fs::rename(scratch, path, ec);
  if (ec) {
    fs::remove(scratch, ec);
    return Fail(Translated("cannot write {1}", path.string()));
  }
  return {};
}

// Returns how the messages give a job's bound in bytes: "8 MiB", or bytes where it is not whole.
std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 && bytes > 0 ? Translated("{1} MiB", std::to_string(bytes / kMiB))
                                        : Translated("{1} bytes", std::to_string(bytes));
}

}  // namespace

// A job still coming in: its connection, what came so far, and by when the rest must come.
struct VirtualPrinter::Incoming {
  Socket connection;
  std::string peer;
  std::string stream;
  net::Clock::time_point deadline;
};

VirtualPrinter::VirtualPrinter(Socket listening, VirtualPrinterOptions options)
    : listening_(std::move(listening)), options_(std::move(options)) {}
VirtualPrinter::VirtualPrinter(VirtualPrinter&&) noexcept = default;
VirtualPrinter::~VirtualPrinter() = default;

Result<VirtualPrinter> VirtualPrinter::Open(const VirtualPrinterOptions& options,
                                            const volatile int* stop) {
  const std::string named = NetworkPrinterName(options.address);
  std::error_code ec;
  fs::create_directories(options.into, ec);
  if (!fs::is_directory(options.into, ec)) {
    return Fail(Translated("cannot make the folder {1}", options.into.string()));
  }
  if (Result<void> started = Socket::Start(); !started) return Unexpected{started.error()};
  const auto addresses = LookUp(options.address, net::Clock::now() + std::chrono::seconds(5), stop);
  if (!addresses) {
    return Fail(Translated(
        "cannot listen on {1}: {2}", named,
        addresses.error().stopped ? Translated("interrupted") : addresses.error().reason));
  }
  SocketError error{SocketError::Kind::kOther, Translated("no address")};
  for (const addrinfo* address = addresses->get(); address; address = address->ai_next) {
    Result<Socket, SocketError> listening = Socket::Listen(*address);
    if (listening) return VirtualPrinter(std::move(listening).value(), options);
    error = listening.error();
  }
  return Fail(Translated("cannot listen on {1}: {2}", named, net::Describe(error)));
}

std::string VirtualPrinter::Address() const { return "tcp://" + listening_.LocalName(); }

void VirtualPrinter::TakeConnections() {
  while (incoming_.size() < kMostJobsAtOnce) {
    Result<Socket, SocketError> accepted = listening_.Accept();
    if (!accepted) {
      take_again_ = net::Clock::now() + std::chrono::milliseconds(kWaitStepMs);
      return;
    }
    if (!accepted->valid()) return;
    Incoming job{std::move(accepted).value(), {}, {}, net::Clock::now() + options_.job_time};
    job.peer = job.connection.PeerName();
    incoming_.push_back(std::move(job));
  }
}

JobRecord VirtualPrinter::Refuse(Incoming& job, std::string why) {
  JobRecord record;
  record.peer = job.peer;
  record.failure = std::move(why);
  job.connection.Reset();
  return record;
}

JobRecord VirtualPrinter::Store(Incoming& job) {
  JobRecord record;
  record.peer = job.peer;
  if (job.stream.empty()) {
    // A connection that sent nothing, as a check whether the printer is there makes, is no job.
    record.failure = Translated("nothing was sent");
    job.connection.Close();
    return record;
  }
  // Numbered on from every job the folder holds now, another listener's and a restored one's too.
  const std::vector<std::size_t> held = JobsIn(options_.into);
  const std::size_t number = std::max(next_number_, held.empty() ? 1 : held.back() + 1);
  next_number_ = number + 1;
  const fs::path dump = JobFile(options_.into, number, ".txt");
  const fs::path picture = JobFile(options_.into, number, ".png");
  std::size_t lines = 0;
  Result<void> stored;
  // A job whose picture does not fit in this machine's memory is refused as any job that cannot
  // be stored: the listener goes on serving, and the sender is not told that it arrived.
  try {
    const std::vector<StreamElement> elements = ParseStream(job.stream);
    lines = static_cast<std::size_t>(
        std::count_if(elements.begin(), elements.end(), [](const StreamElement& element) {
          return element.kind == StreamElement::Kind::kEndOfLine;
        }));
    std::vector<std::string> problems;
    stored = WriteWhole(dump, DumpStream(elements));
    if (stored) {
      stored = drawer_.Draw(elements, picture.string(),
                            options_.width > 0 ? options_.width : kDefaultPaperWidth, problems);
    }
  } catch (const std::exception& error) {
    stored = Fail(error.what());
  }
  if (!stored) {
    // Neither half of a job stays: the sender is told that it did not arrive.
    std::error_code ignored;
    fs::remove(dump, ignored);
    return Refuse(job, stored.error().reason);
  }
  record.bytes = job.stream.size();
  record.lines = lines;
  record.picture = picture;
  record.dump = dump;
  if (options_.keep > 0) {
    const std::vector<std::size_t> jobs = JobsIn(options_.into);
    for (std::size_t i = 0; i + options_.keep < jobs.size() && jobs[i] < number; ++i) {
      std::error_code ignored;
      fs::remove(JobFile(options_.into, jobs[i], ".png"), ignored);
      fs::remove(JobFile(options_.into, jobs[i], ".txt"), ignored);
    }
  }
  // The sender learns that the job arrived from the end of this side of the connection.
  static_cast<void>(job.connection.ShutdownSending());
  job.connection.Close();
  return record;
}

std::optional<JobRecord> VirtualPrinter::ServeNext(std::chrono::milliseconds wait,
                                                   const volatile int* stop) {
  const net::Clock::time_point until = net::Clock::now() + wait;
  // Takes one job out of those coming in and tells how it ended.
  const auto ended = [this](std::size_t index, JobRecord record) {
    incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(index));
    return std::optional<JobRecord>(std::move(record));
  };
  for (;;) {
    if (stop && *stop) return std::nullopt;
    const net::Clock::time_point now = net::Clock::now();
    net::Clock::time_point next_deadline = until;
    for (std::size_t i = 0; i < incoming_.size(); ++i) {
      if (now >= incoming_[i].deadline) {
        return ended(i, Refuse(incoming_[i], Translated("the sender did not end the job within {1}",
                                                        net::WaitText(options_.job_time))));
      }
      next_deadline = std::min(next_deadline, incoming_[i].deadline);
    }
    const int left = net::MillisecondsLeft(next_deadline);
    if (left == 0 && now >= until) return std::nullopt;

    std::vector<const Socket*> watched;
    for (const Incoming& job : incoming_) watched.push_back(&job.connection);
    const bool taking = incoming_.size() < kMostJobsAtOnce && now >= take_again_;
    if (taking) watched.push_back(&listening_);
    const std::vector<bool> ready =
        Socket::AwaitAnyReadable(watched, std::min(std::max(left, 1), kWaitStepMs));
    if (taking && ready.back()) TakeConnections();
    for (std::size_t i = 0; i < incoming_.size() && i < ready.size(); ++i) {
      if (!ready[i]) continue;
      Incoming& job = incoming_[i];
      const Result<Socket::Received, SocketError> received = job.connection.Receive(&job.stream);
      if (!received) {
        return ended(i, Refuse(job, received.error().kind == SocketError::Kind::kReset
                                        ? Translated("the sender reset the connection")
                                        : net::Describe(received.error())));
      }
      if (*received == Socket::Received::kEnd) return ended(i, Store(job));
      if (job.stream.size() > options_.job_bytes) {
        return ended(
            i, Refuse(job, Translated("the job is larger than {1}", SizeText(options_.job_bytes))));
      }
    }
  }
}

ServedJobs VirtualPrinter::Serve(const volatile int* stop,
                                 const std::function<void(const JobRecord&)>& report) {
  ServedJobs served;
  while (!(stop && *stop)) {
    const std::optional<JobRecord> job = ServeNext(std::chrono::milliseconds(kWaitStepMs), stop);
    if (!job) continue;
    ++served.received;
    if (job->failure.empty()) ++served.stored;
    report(*job);
  }
  // A job still coming in is not stored, and its sender is told so.
  for (Incoming& job : incoming_) {
    ++served.received;
    report(Refuse(job, Translated("interrupted")));
  }
  incoming_.clear();
  return served;
}

std::string JobLine(const JobRecord& job, const std::string& time) {
  if (!job.failure.empty()) {
    return Translated("{1} {2}: not stored: {3}", time, job.peer, job.failure);
  }
  return Translated("{1} {2}: bytes {3}, lines {4}, {5}", time, job.peer, std::to_string(job.bytes),
                    std::to_string(job.lines), job.picture.string());
}

std::string ServedLine(const ServedJobs& served) {
  return Translated("jobs received {1}, stored {2}", std::to_string(served.received),
                    std::to_string(served.stored));
}

}  // namespace kestrava
