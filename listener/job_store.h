#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "listener/incoming_jobs.h"
#include "listener/job_folder.h"
#include "system/result.h"

namespace kestrava {

// Where a virtual printer keeps the jobs it is sent: it numbers each past every job the folder
// holds, names it, flushes it to disk, and only then tells its sender that it arrived, from the
// end of the connection; a job it cannot keep it refuses with a reset.
class JobStore {
 public:
  JobStore(const JobFolder& folder, const std::string& into_name, Endings& endings)
      : folder_(folder), into_name_(into_name), endings_(endings) {}

  // Stores a job whose sender ended it; returns its number once the sender was told, nothing
  // when it was refused.
  std::optional<std::size_t> Store(Incoming& job);

  // Numbers the next job `number` at least, as after the jobs an earlier run stored.
  void NumberFrom(std::size_t number) { next_number_ = std::max(next_number_, number); }

 private:
  // Names the job's bytes under the next free number; returns it, or why there is none.
  [[nodiscard]] Result<std::size_t> Name(FolderFile& stream);

  const JobFolder& folder_;
  const std::string& into_name_;
  Endings& endings_;
  std::size_t next_number_ = 1;
};

}  // namespace kestrava
