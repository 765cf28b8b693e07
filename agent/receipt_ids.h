#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/http_server.h"

namespace kestrava {

// How long the agent remembers a receipt's id, and how many ids at most.
inline constexpr std::chrono::minutes kIdMemory{10};
inline constexpr std::size_t kMostIds = 1024;

// The receipts printed, or being printed, by the id their till gave each, so that a till that
// retries a receipt is answered with the first pass's outcome rather than given a second
// receipt. Only a pass that printed is remembered once it has ended: one that failed may be
// tried again. Safe to call from many threads at once.
class ReceiptIds {
 public:
  // A pass's answer, as it went to its till.
  struct Answer {
    HttpStatus status = HttpStatus::kOk;
    std::string body;
  };
  // What a look for an id found.
  struct Found {
    enum class Kind {
      kNone,     // no pass has printed or is printing it: the caller prints
      kAnswer,   // `answer` is the first pass's
      kTimedOut  // the first pass is still running after the wait
    };
    Kind kind = Kind::kNone;
    Answer answer;
  };

  explicit ReceiptIds(std::chrono::steady_clock::duration memory = kIdMemory,
                      std::size_t most = kMostIds);

  // Looks for a pass that has `id`, waiting at most `wait` for one that is running; where there
  // is none and `claim` is set, the id is the caller's pass's until it calls Finish.
  Found Look(const std::string& id, bool claim, std::chrono::steady_clock::duration wait);

  // Says how the caller's pass with `id` ended; those waiting for it are told.
  void Finish(const std::string& id, bool printed, const Answer& answer);

 private:
  struct Entry {
    bool running = true;
    bool printed = false;
    Answer answer;
    std::chrono::steady_clock::time_point ended;
  };
  // Forgets ids older than the memory, and the oldest ended ones past the bound.
  void Forget(std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::duration memory_;
  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  // The ids in the order they were claimed, oldest first.
  std::deque<std::string> order_;
};

}  // namespace kestrava
