#include "listener/job_store.h"

#include <algorithm>
#include <utility>

#include "i18n/translation.h"
#include "listener/job_names.h"

namespace kestrava {

std::optional<std::size_t> JobStore::Store(Incoming& job) {
  ++endings_.served.received;
  // Held before it has a name, so that no other listener takes it for drawing meanwhile.
  static_cast<void>(job.stream->TryHold());
  Result<std::size_t> number = Name(*job.stream);
  if (number) {
    if (Result<void> synced = folder_.Sync(); !synced) {
      // The bytes may not outlive a crash, so the sender is not told that they arrived.
      static_cast<void>(folder_.Remove(JobName(*number, kStreamExtension)));
      number = Unexpected{synced.error()};
    }
  }
  if (!number) {
    JobRecord record;
    record.peer = job.peer;
    record.failure =
        Translated("cannot store the job in {1}: {2}", into_name_, number.error().reason);
    job.connection.Reset();
    endings_.ended.push_back(std::move(record));
    return std::nullopt;
  }
  // Only now does the sender learn that the job arrived: from the end of this side.
  job.connection.ResetOnClose(false);
  static_cast<void>(job.connection.ShutdownSending());
  job.connection.Close();
  ++endings_.served.stored;
  return *number;
}

Result<std::size_t> JobStore::Name(FolderFile& stream) {
  // A number is taken only by naming the bytes: a name that exists, made by another listener on
  // the folder or by anyone else, is never written over but skipped. The first is past every
  // number the folder holds: one that --keep freed may have been given by another listener on
  // it since, and is never given again.
  std::size_t number = std::max(next_number_, HighestJob(folder_) + 1);
  for (;;) {
    if (number > kLastJobNumber) return Fail(Translated("no free job number"));
    if (!folder_.Holds(JobName(number, kPictureExtension)) &&
        !folder_.Holds(JobName(number, kDumpExtension))) {
      const Result<void, NamingFailure> named = stream.Name(JobName(number, kStreamExtension));
      if (named) break;
      if (!named.error().taken) return Fail(named.error().reason);
    }
    // Taken, by another listener on the folder or by anyone else: numbering goes on past the
    // highest number the folder holds, however many were taken meanwhile.
    number = std::max(number, HighestJob(folder_)) + 1;
  }
  next_number_ = number + 1;
  return number;
}

}  // namespace kestrava
