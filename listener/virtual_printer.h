#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/port_address.h"
#include "preview/stream_parser.h"
#include "system/result.h"

namespace kestrava {

// How a virtual printer serves: where it listens, where it keeps what it is sent, and its bounds.
// How many jobs may come in side by side: each costs a connection and a file, not memory, and
// a connection beyond them is refused at once rather than left waiting unread.
inline constexpr std::size_t kMostJobsAtOnce = 64;

// How long a job may take from its connection to its end of stream before it is refused.
inline constexpr std::chrono::milliseconds kJobTime{10000};

struct VirtualPrinterOptions {
  NetworkPrinter address{"127.0.0.1", 9100};
  // The folder, as this platform's file calls take it.
  std::filesystem::path into;
  // The folder as the operator named it, in the tools' text, for the job lines; empty: as `into`
  // spells it.
  std::string into_name;
  // How many jobs the folder keeps, the newest; 0 keeps every one.
  std::size_t keep = 0;
  int width = 0;  // the paper's printable width in dots; 0: the preview's default
  // The most a job may send, and the longest it may take, before it is refused: one sender that
  // never ends holds a place among the jobs coming in no longer than this.
  std::size_t job_bytes = kMaxPreviewStreamBytes;
  std::chrono::milliseconds job_time = kJobTime;
};

// What became of one connection: a job stored, and drawn or not, a job refused, or a check.
struct JobRecord {
  std::string peer;       // "127.0.0.1:40112"
  bool check = false;     // it sent nothing and ended, as a check whether the printer is there does
  std::size_t bytes = 0;  // of a stored job
  std::size_t lines = 0;  // of a stored job
  std::filesystem::path stream;   // the stored job's bytes; empty when it was not stored
  std::filesystem::path picture;  // empty when there is none
  std::filesystem::path dump;     // empty when there is none
  std::string shown;              // the file the job's line names: its picture, else its stream
  std::string failure;  // why it was not stored, in the operator's words; its sender was told
  std::string problem;  // why a stored job has no picture or dump
};

// How many connections came, how many of their jobs were stored, and how many were checks.
struct ServedJobs {
  std::size_t received = 0;
  std::size_t stored = 0;
  std::size_t checks = 0;
};

// A raw network printer that prints on no paper: each connection is one job, read to the
// sender's end of stream. A job's bytes are stored first, flushed to disk under a number of their
// own, and only then does the printer close its side, so that a sender that waits for that, as
// kestrava-print does, knows the job arrived; a job it could not store it refuses with a reset,
// as it does for a connection it drops in any other way, its own death included. Each stored job
// is then drawn, as a picture and a dump beside its bytes, by a worker of its own, so that no
// sender ever waits for a drawing. Many jobs come in side by side, each bounded in size and time;
// a stored job that a listener before it did not draw is drawn when it starts.
class VirtualPrinter {
 public:
  // Starts listening as `options` say, then opens the folder, making it when missing; `stop`
  // turning non-zero ends a name lookup that takes long.
  static Result<VirtualPrinter> Open(const VirtualPrinterOptions& options,
                                     const volatile int* stop = nullptr);

  VirtualPrinter(VirtualPrinter&&) noexcept;
  VirtualPrinter& operator=(VirtualPrinter&&) = delete;
  // Stops a drawing in progress: its job stays stored, to be drawn by the next listener.
  ~VirtualPrinter();

  // Returns where it listens, with the port it was given when it asked for any: "tcp://…".
  std::string Address() const;

  // Returns what its start found under a job's name and left alone, as a FIFO or a link there,
  // and why, in the operator's words: a line each.
  const std::vector<std::string>& Skipped() const;

  // Serves jobs until `stop` turns non-zero; tells `report` of each connection as it ends: a
  // stored job once it is drawn. Jobs still coming in then are refused, and drawings still to be
  // made are left to the next listener. Returns what came, stored jobs not yet drawn included.
  ServedJobs Serve(const volatile int* stop, const std::function<void(const JobRecord&)>& report);

  // Serves until the next connection ends, a stored job once it is drawn, waiting up to `wait`
  // for one to; nothing when none ended by then, or `stop` turned non-zero first.
  std::optional<JobRecord> ServeNext(std::chrono::milliseconds wait, const volatile int* stop);

 private:
  struct State;
  explicit VirtualPrinter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Returns the line that reports a connection, in the operator's language, `time` being its local
// time.
std::string JobLine(const JobRecord& job, const std::string& time);

// Returns the line that sums up a run.
std::string ServedLine(const ServedJobs& served);

}  // namespace kestrava
