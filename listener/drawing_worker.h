#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "listener/job_drawing.h"
#include "listener/job_pruning.h"
#include "listener/virtual_printer.h"

namespace kestrava {

// Draws the stored jobs one after another on a thread of its own, so that no sender ever waits
// for a drawing, and removes this run's own jobs past the newest that --keep keeps.
class DrawingWorker {
 public:
  // `drawn` is called on the worker's thread each time a job's record is there to be taken, so
  // that whoever waits for it is woken.
  DrawingWorker(const JobFolder& folder, const VirtualPrinterOptions& options,
                std::function<void()> drawn)
      : folder_(folder), drawing_(folder, options), own_(options.keep), drawn_(std::move(drawn)) {}
  DrawingWorker(const DrawingWorker&) = delete;
  DrawingWorker& operator=(const DrawingWorker&) = delete;

  // Queues a job to be drawn; `own` when this run stored it, so that --keep may remove it.
  void Queue(Drawing drawing, bool own);

  // Returns the record of a drawn job not yet taken, the first drawn first; nothing when none is.
  std::optional<JobRecord> TakeDrawn();

  // Stops the drawing: one under way is cut short and left to the next listener, unless it is
  // done by then. Returns, once the worker has ended, the records of the jobs drawn and not yet
  // taken.
  std::deque<JobRecord> Stop();

 private:
  void Run(const std::stop_token& stop);
  std::optional<Drawing> Next(const std::stop_token& stop);
  void Done(std::size_t number, JobRecord record, bool prune);

  const JobFolder& folder_;
  // The worker's alone.
  JobDrawing drawing_;
  // Shared with the worker, under the mutex.
  std::mutex mutex_;
  std::condition_variable_any work_;
  std::deque<Drawing> drawings_;
  std::set<std::size_t> pending_;  // the numbers of jobs queued or being drawn
  OwnJobs own_;
  std::deque<JobRecord> records_;
  std::function<void()> drawn_;
  // Last, so that it ends before anything it uses goes.
  std::jthread thread_;
};

}  // namespace kestrava
