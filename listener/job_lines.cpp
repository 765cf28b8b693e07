/*
 * Chooses one whole translated sentence for each outcome, with numbered places that a translation
 * can put in its own order.
 */
#include <string>

#include "i18n/translation.h"
#include "listener/virtual_printer.h"

// The lines a virtual printer says: one a connection, and one that sums up its run.
namespace kestrava {

std::string JobLine(const JobRecord& job, const std::string& time) {
  if (job.check) {
    return Translated("{1} {2}: connected and sent nothing, as a check does; no job", time,
                      job.peer);
  }
  // Comes before the lines with counts, because the record JobStore::Store makes for a refused job
  // has only its peer and failure filled in.
  if (!job.failure.empty()) {
    return Translated("{1} {2}: not stored: {3}", time, job.peer, job.failure);
  }
  if (!job.problem.empty()) {
    return Translated("{1} {2}: bytes {3}, lines {4}, {5}; {6}", time, job.peer,
                      std::to_string(job.bytes), std::to_string(job.lines), job.shown, job.problem);
  }
  return Translated("{1} {2}: bytes {3}, lines {4}, {5}", time, job.peer, std::to_string(job.bytes),
                    std::to_string(job.lines), job.shown);
}

std::string ServedLine(const ServedJobs& served) {
  // Connections that sent nothing are mentioned only when there were some: 3 received, 2 stored
  // and no checks gives the short line.
  if (served.checks == 0) {
    return Translated("jobs received {1}, stored {2}", std::to_string(served.received),
                      std::to_string(served.stored));
  }
  return Translated("jobs received {1}, stored {2}; connections that sent nothing {3}",
                    std::to_string(served.received), std::to_string(served.stored),
                    std::to_string(served.checks));
}

}  // namespace kestrava
