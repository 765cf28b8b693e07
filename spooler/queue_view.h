#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "port/limits.h"
#include "port/port_address.h"
#include "system/result.h"

namespace kestrava {

// A queue as the spooler describes it: accepting jobs or not, paused or stopped, and the reasons
// it gives ("media-empty-error", "offline-report" …).
struct QueueView {
  std::string name;  // the queue's own name, the default queue's included
  bool accepting = true;
  bool stopped = false;
  bool processing = false;
  std::vector<std::string> reasons;
  std::string message;  // the spooler's own words, when it gives some
};

// Asks the spooler about a queue, sending no job, giving the spooler `answer` to answer in; fails
// with why it could not. One file per spooler.
Result<QueueView> AskQueue(const PrintQueue& queue, std::chrono::milliseconds answer = kAnswerTime);

// A queue of a listing, and whether it is the default one.
struct ListedQueue {
  std::string name;
  QueueView view;
  bool is_default = false;
};

// Lists every queue of the usual spooler, or says why it cannot be asked within `answer`.
Result<std::vector<ListedQueue>> ListQueues(std::chrono::milliseconds answer = kAnswerTime);

}  // namespace kestrava
