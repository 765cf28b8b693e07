#include "listener/incoming_jobs.h"

#include <algorithm>
#include <utility>

#include "i18n/quantities.h"
#include "i18n/translation.h"

namespace kestrava {
namespace {

using net::Socket;
using net::SocketError;

// How long taking connections is let be after it failed.
constexpr std::chrono::milliseconds kTakeAgainAfter{100};
// How many reads one job gets in a round before the next job's turn.
constexpr int kReadsARound = 16;

}  // namespace

IncomingJobs::IncomingJobs(Socket listening, const VirtualPrinterOptions& options,
                           const JobFolder& folder, Endings& endings,
                           std::function<void(Incoming& job)> store)
    : listening_(std::move(listening)),
      reserve_(Socket::Spare()),
      options_(options),
      folder_(folder),
      endings_(endings),
      store_(std::move(store)) {}

Result<void, SocketError> IncomingJobs::StartListening() { return listening_.StartListening(); }

void IncomingJobs::Watch(std::vector<const Socket*>& watched, net::Clock::time_point now) {
  for (const Incoming& job : incoming_) watched.push_back(&job.connection);
  watching_listener_ = now >= take_again_;
  if (watching_listener_) watched.push_back(&listening_);
}

void IncomingJobs::Serve(const std::vector<bool>& ready, std::size_t first) {
  // Read from the last so that a job that ends and leaves does not move one still to be read.
  const std::size_t jobs = incoming_.size();
  for (std::size_t i = jobs; i-- > 0;) {
    if (ready[first + i]) Read(i);
  }
  if (watching_listener_ && ready[first + jobs]) TakeConnections();
}

void IncomingJobs::EndOnePastItsTime(net::Clock::time_point now) {
  for (std::size_t i = 0; i < incoming_.size(); ++i) {
    if (now < incoming_[i].deadline) continue;
    const std::size_t before = incoming_.size();
    Read(i);
    if (incoming_.size() == before) {
      Refuse(i,
             Translated("the sender did not end the job within {1}", WaitText(options_.job_time)));
    }
    return;
  }
}

net::Clock::time_point IncomingJobs::NextDeadline(net::Clock::time_point until) const {
  for (const Incoming& job : incoming_) until = std::min(until, job.deadline);
  return until;
}

void IncomingJobs::RefuseAll(const std::string& why) {
  while (!incoming_.empty()) Refuse(0, why);
}

void IncomingJobs::TakeConnections() {
  for (;;) {
    Result<Socket, SocketError> accepted = listening_.Accept();
    if (!accepted) {
      if (RefuseWithTheReserve(accepted.error())) continue;
      take_again_ = net::Clock::now() + kTakeAgainAfter;
      return;
    }
    if (!accepted->valid()) return;
    Incoming job{std::move(accepted).value(), {}, {}, 0, net::Clock::now() + options_.job_time};
    job.peer = job.connection.PeerName();
    // From now on the connection ends in order only once its job is stored.
    job.connection.ResetOnClose(true);
    incoming_.push_back(std::move(job));
    if (incoming_.size() > kMostJobsAtOnce) {
      Refuse(incoming_.size() - 1,
             Translated("{1} jobs are coming in already", std::to_string(kMostJobsAtOnce)));
    }
  }
}

// Takes the connection that could not be taken, as when the process has no descriptor left, with
// the one kept in reserve, and resets it at once; false when even that cannot be done, or no
// connection was waiting by then.
bool IncomingJobs::RefuseWithTheReserve(const SocketError& why) {
  if (!reserve_.valid()) {
    reserve_ = Socket::Spare();
    return false;
  }
  reserve_.Close();
  Result<Socket, SocketError> taken = listening_.Accept();
  const bool refused = taken && taken->valid();
  if (refused) {
    JobRecord record;
    record.peer = taken->PeerName();
    record.failure = Translated("cannot take the connection: {1}", net::Describe(why));
    taken->Reset();
    ++endings_.served.received;
    endings_.ended.push_back(std::move(record));
  }
  reserve_ = Socket::Spare();
  return refused;
}

void IncomingJobs::Refuse(std::size_t index, std::string why) {
  JobRecord record;
  record.peer = incoming_[index].peer;
  record.failure = std::move(why);
  incoming_[index].connection.Reset();
  incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(index));
  ++endings_.served.received;
  endings_.ended.push_back(std::move(record));
}

void IncomingJobs::Read(std::size_t index) {
  Incoming& job = incoming_[index];
  for (int round = 0; round < kReadsARound; ++round) {
    received_.clear();
    const Result<Socket::Received, SocketError> got = job.connection.Receive(&received_);
    if (!got) {
      return Refuse(index, got.error().kind == SocketError::Kind::kReset
                               ? Translated("the sender reset the connection")
                               : net::Describe(got.error()));
    }
    if (*got == Socket::Received::kNothing) return;
    if (*got == Socket::Received::kEnd) return End(index);
    job.bytes += received_.size();
    if (job.bytes > options_.job_bytes) {
      return Refuse(index, Translated("the job is larger than {1}", SizeText(options_.job_bytes)));
    }
    if (Result<void> kept = Keep(job); !kept) {
      return Refuse(index, Translated("cannot store the job in {1}: {2}", options_.into_name,
                                      kept.error().reason));
    }
  }
}

// Adds what was received to the job's file, made with its first bytes.
Result<void> IncomingJobs::Keep(Incoming& job) {
  if (!job.stream) {
    Result<FolderFile> made = folder_.Create();
    if (!made) return Unexpected{made.error()};
    job.stream.emplace(std::move(made).value());
  }
  return job.stream->Append(received_);
}

void IncomingJobs::End(std::size_t index) {
  Incoming taken = std::move(incoming_[index]);
  incoming_.erase(incoming_.begin() + static_cast<std::ptrdiff_t>(index));
  if (taken.bytes > 0) return store_(taken);
  // A connection that sent nothing, as a check whether the printer is there makes, is no job.
  JobRecord record;
  record.peer = taken.peer;
  record.check = true;
  taken.connection.ResetOnClose(false);
  taken.connection.Close();
  ++endings_.served.checks;
  endings_.ended.push_back(std::move(record));
}

}  // namespace kestrava
