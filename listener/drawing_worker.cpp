#include "listener/drawing_worker.h"

#include <utility>
#include <vector>

namespace kestrava {

void DrawingWorker::Queue(Drawing drawing, bool own) {
  {
    const std::lock_guard lock(mutex_);
    pending_.insert(drawing.number);
    if (own) own_.Add(drawing.number);
    drawings_.push_back(std::move(drawing));
  }
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  }
  work_.notify_one();
}

std::optional<JobRecord> DrawingWorker::TakeDrawn() {
  const std::lock_guard lock(mutex_);
  if (records_.empty()) return std::nullopt;
  JobRecord record = std::move(records_.front());
  records_.pop_front();
  return record;
}

std::deque<JobRecord> DrawingWorker::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  const std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

void DrawingWorker::Run(const std::stop_token& stop) {
  for (;;) {
    std::optional<Drawing> next = Next(stop);
    if (!next) return;
    std::optional<JobRecord> record = drawing_.Draw(*next, stop);
    const std::size_t number = next->number;
    next.reset();
    // A drawing cut short is the next listener's to make and say; one that is done is said,
    // however close to the end it was done.
    if (!record) return;
    Done(number, std::move(*record), !stop.stop_requested());
    if (stop.stop_requested()) return;
  }
}

std::optional<Drawing> DrawingWorker::Next(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  if (!work_.wait(lock, stop, [this] { return !drawings_.empty(); })) return std::nullopt;
  Drawing next = std::move(drawings_.front());
  drawings_.pop_front();
  return next;
}

// Removes the jobs --keep no longer keeps before the record is there to be taken, so that what
// the folder holds when a job's line is said is what --keep leaves.
void DrawingWorker::Done(std::size_t number, JobRecord record, bool prune) {
  std::vector<std::size_t> past;
  {
    const std::lock_guard lock(mutex_);
    pending_.erase(number);
    if (prune) past = own_.TakeThePastKept(pending_);
  }
  for (const std::size_t job : past) RemoveJob(folder_, job);
  {
    const std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
  }
  drawn_();
}

}  // namespace kestrava
