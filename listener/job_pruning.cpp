/*
 * Picks the oldest of this run's jobs past the kept count, and deletes a job's files.
 */
#include "listener/job_pruning.h"

#include <string_view>

#include "listener/job_names.h"

namespace kestrava {

std::vector<std::size_t> OwnJobs::TakeThePastKept(const std::set<std::size_t>& busy) {
  std::vector<std::size_t> past;
  // With 2 kept, jobs 5 to 9 stored and 6 busy, only 5 is taken; 6 and 7 wait.
  while (numbers_.size() > keep_ && busy.count(numbers_.front()) == 0) {
    past.push_back(numbers_.front());
    numbers_.pop_front();
  }
  return past;
}

void RemoveJob(const JobFolder& folder, std::size_t number) {
  for (const std::string_view extension : {kStreamExtension, kPictureExtension, kDumpExtension}) {
    static_cast<void>(folder.Remove(JobName(number, extension)));
  }
}

}  // namespace kestrava
