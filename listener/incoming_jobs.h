#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "listener/job_folder.h"
#include "listener/virtual_printer.h"
#include "network/network_socket.h"

namespace kestrava {

// A job still coming in: its connection, the file its bytes go to from the first one on, and by
// when the rest must come.
struct Incoming {
  net::Socket connection;
  std::string peer;
  std::optional<FolderFile> stream;
  std::size_t bytes = 0;
  net::Clock::time_point deadline;
};

// What became of the connections that ended, to be reported, and how many came: the taking,
// the storing and the serving all add to it.
struct Endings {
  std::deque<JobRecord> ended;
  ServedJobs served;
};

// The connections a virtual printer takes and reads, each a job coming in, side by side and each
// bounded in size and time: a job that passes a bound, or whose sender resets it, is refused with
// a reset; a job whose sender ends it goes to be stored, and one that sent nothing is a check.
class IncomingJobs {
 public:
  // `store` takes each job that its sender ended after sending something.
  IncomingJobs(net::Socket listening, const VirtualPrinterOptions& options, const JobFolder& folder,
               Endings& endings, std::function<void(Incoming& job)> store);

  // Starts taking connections at the address it was given, which until then are refused.
  [[nodiscard]] Result<void, net::SocketError> StartListening();

  // Returns where it listens, as "HOST:PORT".
  std::string LocalName() const { return listening_.LocalName(); }

  // Adds the sockets a wait watches for this: each job's connection, then the listening socket,
  // unless taking a connection failed a moment before `now`.
  void Watch(std::vector<const net::Socket*>& watched, net::Clock::time_point now);

  // Reads or takes what the wait found ready; `ready` holds Watch's sockets from `first` on.
  void Serve(const std::vector<bool>& ready, std::size_t first);

  // Ends one job past its time, judged by what it sent by then: what is waiting is read first,
  // so that a job whose end came in time is stored, however late it is read.
  void EndOnePastItsTime(net::Clock::time_point now);

  // Returns when the next job's time runs out, or `until` when that is sooner.
  net::Clock::time_point NextDeadline(net::Clock::time_point until) const;

  // Refuses every job still coming in, and tells each sender so.
  void RefuseAll(const std::string& why);

 private:
  void TakeConnections();
  bool RefuseWithTheReserve(const net::SocketError& why);
  void Read(std::size_t index);
  [[nodiscard]] Result<void> Keep(Incoming& job);
  void End(std::size_t index);
  void Refuse(std::size_t index, std::string why);

  net::Socket listening_;
  // A descriptor kept for a connection that cannot be taken for want of one, so that it is taken
  // and reset, its sender told at once, rather than left waiting unread while the system takes
  // its bytes and its sender's silence rule calls the receipt printed.
  net::Socket reserve_;
  const VirtualPrinterOptions& options_;
  const JobFolder& folder_;
  Endings& endings_;
  std::function<void(Incoming& job)> store_;
  std::vector<Incoming> incoming_;
  // Until when the listening socket is let be after taking a connection failed, as when the
  // process has no descriptor left, so that the failure is not tried again in a busy loop.
  net::Clock::time_point take_again_{};
  bool watching_listener_ = false;
  std::string received_;
};

}  // namespace kestrava
