#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <vector>

#include "listener/job_folder.h"

namespace kestrava {

// The jobs this run stored, oldest first, of which --keep keeps only the newest: never another
// listener's on the folder, nor one an earlier run stored.
class OwnJobs {
 public:
  // `keep` 0 keeps every job.
  explicit OwnJobs(std::size_t keep) : keep_(keep) {}

  void Add(std::size_t number) {
    if (keep_ > 0) numbers_.push_back(number);
  }

  // Returns the oldest jobs past the newest that are kept, up to the first that is `busy` (still
  // to be drawn), and counts them no longer.
  std::vector<std::size_t> TakeThePastKept(const std::set<std::size_t>& busy);

 private:
  std::size_t keep_;
  std::deque<std::size_t> numbers_;
};

// Removes a job's files, its bytes first: a job whose bytes are gone is never drawn again.
void RemoveJob(const JobFolder& folder, std::size_t number);

}  // namespace kestrava
