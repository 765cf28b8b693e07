#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/recording.h"

namespace kestrava::testing {

// A private CUPS scheduler for one test, on a free loopback port, with its configuration, spool
// and queues in a folder of its own; the machine's own CUPS is never touched. Each queue's device
// is a backend of the test's that copies the job into a file.
class CupsServer {
 public:
  struct Queue {
    std::string name;
    bool accepting = true;
    bool enabled = true;
    // printer-state-reasons the queue starts with, as a backend reports them: media-empty-error.
    std::string reason = {};
    // The queue's device, as the scheduler names it ("socket://127.0.0.1:9100"); empty: a
    // backend of the test's that copies each job into a file.
    std::string device = {};
  };

  // Starts the scheduler with these queues, the first of them the default; ok() tells whether it
  // runs, and why not otherwise.
  explicit CupsServer(const std::vector<Queue>& queues);
  // Starts the scheduler with `count` idle queues named q0, q1 … .
  static std::vector<Queue> ManyQueues(int count);
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;
  ~CupsServer();

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

  // "127.0.0.1:PORT", as CUPS_SERVER or printer:QUEUE@SERVER takes it.
  std::string address() const;

  // Returns what the queue's device received in its last job, waiting up to `wait_ms` for the
  // job to finish; "<missing>" when none did.
  std::string Printed(const std::string& queue, int wait_ms = 10000) const;

  // Returns the folder where each queue's device leaves its last job, named after the queue.
  std::string captures() const { return (dir_ / "captures").string(); }

  // Returns the title of the queue's last job.
  std::string Title(const std::string& queue) const;

  // Returns the jobs the scheduler still holds, printing, held or still coming in, as lpstat
  // lists them, one a line; empty when there is none.
  std::string UnfinishedJobs() const;

  // Cancels every job the scheduler holds.
  void CancelAllJobs() const;

  // Stops the scheduler where it is, as a scheduler that hangs would stop, and lets it go on.
  void Pause() const;
  void Resume() const;

 private:
  TempDir dir_;
  int port_ = 0;
  pid_t scheduler_ = -1;
  std::string problem_;
};

}  // namespace kestrava::testing
