#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "network/network_socket.h"
#include "port/port_address.h"
#include "preview/render.h"
#include "system/result.h"

namespace kestrava {

// How a virtual printer serves: where it listens, where it keeps what it is sent, and its bounds.
struct VirtualPrinterOptions {
  NetworkPrinter address{"127.0.0.1", 9100};
  std::filesystem::path into;
  // How many jobs the folder keeps, the newest; 0 keeps every one.
  std::size_t keep = 0;
  int width = 0;  // the paper's printable width in dots; 0: the preview's default
  // The most a job may send, and the longest it may take, before it is refused: one sender that
  // never ends holds the next ones back no longer than this.
  std::size_t job_bytes = 8 * 1024 * 1024;
  std::chrono::milliseconds job_time{10000};
};

// What became of one job: who sent how much, and where it was stored, or why it was not.
struct JobRecord {
  std::string peer;               // "127.0.0.1:40112"
  std::size_t bytes = 0;          // of a stored job
  std::size_t lines = 0;          // of a stored job
  std::filesystem::path picture;  // empty when the job was not stored
  std::filesystem::path dump;
  std::string failure;  // why it was not stored, in the operator's words
};

// How many jobs came, and how many of them were stored.
struct ServedJobs {
  std::size_t received = 0;
  std::size_t stored = 0;
};

// A raw network printer that prints on no paper: each connection is one job, read to the
// sender's end of stream and stored in a folder as a numbered picture and dump, each whole or not
// at all. Only once a job is stored does it close its side of the connection, so that a sender
// that waits for that, as kestrava-print does, knows the job arrived; a job it could not store it
// refuses with a reset. Jobs come in side by side, a few at a time: a sender that is slow or
// silent holds back no other, each job being bounded in size and time.
class VirtualPrinter {
 public:
  // Starts listening as `options` say, making the folder when it is missing; `stop` turning
  // non-zero ends a name lookup that takes long.
  static Result<VirtualPrinter> Open(const VirtualPrinterOptions& options,
                                     const volatile int* stop = nullptr);

  VirtualPrinter(VirtualPrinter&&) noexcept;
  VirtualPrinter& operator=(VirtualPrinter&&) = delete;
  ~VirtualPrinter();

  // Returns where it listens, with the port it was given when it asked for any: "tcp://…".
  std::string Address() const;

  // Serves jobs until `stop` turns non-zero; tells `report` of each job as it ends. Jobs still
  // coming in then are refused.
  ServedJobs Serve(const volatile int* stop, const std::function<void(const JobRecord&)>& report);

  // Serves until the next job ends, waiting up to `wait` for one to; nothing when none ended by
  // then, or `stop` turned non-zero first.
  std::optional<JobRecord> ServeNext(std::chrono::milliseconds wait, const volatile int* stop);

 private:
  struct Incoming;
  VirtualPrinter(net::Socket listening, VirtualPrinterOptions options);
  void TakeConnections();
  JobRecord Refuse(Incoming& job, std::string why);
  JobRecord Store(Incoming& job);

  net::Socket listening_;
  VirtualPrinterOptions options_;
  std::vector<Incoming> incoming_;
  std::size_t next_number_ = 1;
  // One font for every job: loading it again for each would cost every job its time.
  PreviewDrawer drawer_;
  // Until when the listening socket is let be after taking a connection failed, as when the
  // process has no descriptor left, so that the failure is not tried again in a busy loop.
  net::Clock::time_point take_again_{};
};

// Returns the line that reports a job, in the operator's language, `time` being its local time.
std::string JobLine(const JobRecord& job, const std::string& time);

// Returns the line that sums up a run.
std::string ServedLine(const ServedJobs& served);

}  // namespace kestrava
