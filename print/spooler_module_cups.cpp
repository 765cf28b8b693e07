#include <cups/cups.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "encoding/translation.h"
#include "print/spooler_module.h"

struct KestravaSpoolJob {
  http_t* http = nullptr;
  std::string queue;
  int id = 0;
  bool timed_out = false;
};

namespace {

using kestrava::Translated;

void Say(char* reason, std::size_t size, const std::string& text) {
  if (size > 0) std::snprintf(reason, size, "%s", text.c_str());
}

// How long the server may take to answer a request, and to take more of the job's bytes.
constexpr double kAnswerSeconds = 5;
constexpr double kProgressSeconds = 60;

std::string LastError() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : ippErrorString(cupsLastError());
}

// Why the job's last call failed. A connection that broke or went silent leaves libcups' last
// answer in place, often the "successful-ok" of the request before it, so that is never the
// reason given.
std::string Failure(const KestravaSpoolJob& job) {
  if (job.timed_out) return Translated("timed out");
  if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return LastError();
  const int error = job.http ? httpError(job.http) : 0;
  return error != 0
             ? Translated("the print server broke off the connection: {1}", std::strerror(error))
             : Translated("the print server broke off the connection");
}

int GiveUp(http_t*, void* job) {
  static_cast<KestravaSpoolJob*>(job)->timed_out = true;
  return 0;
}

// Has every later wait of the job on the server end after `seconds` as a failure.
void Limit(KestravaSpoolJob& job, double seconds) {
  httpSetTimeout(job.http, seconds, GiveUp, &job);
}

void Free(KestravaSpoolJob* job) {
  httpClose(job->http);
  delete job;
}

// The queue is unknown, or no server answered: the spooler was not reached. Anything else is a
// refusal of this job.
bool Unreachable(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
         status == IPP_STATUS_ERROR_INTERNAL;
}

// Connects to `server` (empty: the usual one) within the answer limit; nothing, with `reason`,
// when no server answers.
KestravaSpoolJob* Connect(const char* server, char* reason, std::size_t reason_size) {
  auto* job = new KestravaSpoolJob;
  // Another server is named the way CUPS_SERVER names it, so that every call of the job, down to
  // the printer URIs that libcups builds, goes there; nothing named means the usual server.
  cupsSetServer(*server ? server : nullptr);
  job->http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (!job->http) {
    std::string named = *server ? server : cupsServer();
    if (!*server && !named.starts_with('/')) named.append(":").append(std::to_string(ippPort()));
    Say(reason, reason_size, Translated("cannot reach the print server {1}", named));
    delete job;
    return nullptr;
  }
  Limit(*job, kAnswerSeconds);
  return job;
}

// Takes `queue`, or the server's default queue when it is empty.
bool ChooseQueue(KestravaSpoolJob& job, const char* queue, char* reason, std::size_t reason_size) {
  if (*queue) {
    job.queue = queue;
  } else if (const char* chosen = cupsGetDefault2(job.http)) {
    job.queue = chosen;
  } else {
    Say(reason, reason_size,
        job.timed_out ? Translated("timed out")
                      : Translated("the print server has no default queue"));
    return false;
  }
  return true;
}

const char* const kStateAttributes[] = {"printer-name", "printer-state", "printer-state-reasons",
                                        "printer-is-accepting-jobs", "printer-state-message"};

// Reads a queue's description out of the attributes from `from` on, up to the next group.
void ReadState(ipp_t* answer, ipp_attribute_t* from, KestravaQueueState& state) {
  state = {};
  state.accepting = 1;
  for (ipp_attribute_t* attribute = from; attribute; attribute = ippNextAttribute(answer)) {
    const char* name = ippGetName(attribute);
    if (!name) break;
    const std::string_view named = name;
    if (named == "printer-name") {
      std::snprintf(state.name, sizeof state.name, "%s", ippGetString(attribute, 0, nullptr));
    } else if (named == "printer-state") {
      state.stopped = ippGetInteger(attribute, 0) == IPP_PSTATE_STOPPED;
      state.processing = ippGetInteger(attribute, 0) == IPP_PSTATE_PROCESSING;
    } else if (named == "printer-is-accepting-jobs") {
      state.accepting = ippGetBoolean(attribute, 0);
    } else if (named == "printer-state-message") {
      std::snprintf(state.message, sizeof state.message, "%s", ippGetString(attribute, 0, nullptr));
    } else if (named == "printer-state-reasons") {
      std::string reasons;
      for (int i = 0; i < ippGetCount(attribute); ++i) {
        if (!reasons.empty()) reasons += ' ';
        reasons += ippGetString(attribute, i, nullptr);
      }
      std::snprintf(state.reasons, sizeof state.reasons, "%s", reasons.c_str());
    }
  }
}

// Asks the server for the job's queue: whether it is there, and, given `state`, how it is.
bool LookUpQueue(KestravaSpoolJob& job, KestravaQueueState* state, char* reason,
                 std::size_t reason_size) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", job.queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kStateAttributes)), nullptr, kStateAttributes);
  // Done on the job's own connection: libcups' own look-up opens connections of its own, which
  // wait minutes on a server that never answers.
  ipp_t* answer = cupsDoRequest(job.http, request, "/");
  const ipp_status_t found = answer ? ippGetStatusCode(answer) : cupsLastError();
  if (!answer || found > IPP_STATUS_OK_EVENTS_COMPLETE) {
    Say(reason, reason_size,
        answer && found == IPP_STATUS_ERROR_NOT_FOUND
            ? Translated("the print server has no queue \"{1}\"", job.queue)
            : Failure(job));
    ippDelete(answer);
    return false;
  }
  if (state) ReadState(answer, ippFirstAttribute(answer), *state);
  ippDelete(answer);
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int kestrava_spool_start(
    const char* queue, const char* server, const char* title, KestravaSpoolJob** out, char* reason,
    std::size_t reason_size) {
  *out = nullptr;
  KestravaSpoolJob* job = Connect(server, reason, reason_size);
  if (!job) return kKestravaSpoolUnreachable;
  // libcups says only "No such file or directory" when asked to print on a queue it does not
  // know, so the queue is looked up first.
  if (!ChooseQueue(*job, queue, reason, reason_size) ||
      !LookUpQueue(*job, nullptr, reason, reason_size)) {
    Free(job);
    return kKestravaSpoolUnreachable;
  }
  job->id = cupsCreateJob(job->http, job->queue.c_str(), title, 0, nullptr);
  if (job->id == 0) {
    const ipp_status_t status = cupsLastError();
    Say(reason, reason_size, Failure(*job));
    Free(job);
    return Unreachable(status) ? kKestravaSpoolUnreachable : kKestravaSpoolRefused;
  }
  // Raw: the spooler passes the printer's bytes unchanged, through no filter.
  if (cupsStartDocument(job->http, job->queue.c_str(), job->id, title, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    Say(reason, reason_size, Failure(*job));
    cupsCancelJob2(job->http, job->queue.c_str(), job->id, 0);
    Free(job);
    return kKestravaSpoolRefused;
  }
  Limit(*job, kProgressSeconds);
  *out = job;
  return kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_write(KestravaSpoolJob* job,
                                                                const unsigned char* bytes,
                                                                std::size_t count, char* reason,
                                                                std::size_t reason_size) {
  if (cupsWriteRequestData(job->http, reinterpret_cast<const char*>(bytes), count) !=
      HTTP_STATUS_CONTINUE) {
    Say(reason, reason_size, Failure(*job));
    return kKestravaSpoolRefused;
  }
  return kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_finish(KestravaSpoolJob* job,
                                                                 char* reason,
                                                                 std::size_t reason_size) {
  const ipp_status_t status = cupsFinishDocument(job->http, job->queue.c_str());
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE) Say(reason, reason_size, Failure(*job));
  Free(job);
  return status > IPP_STATUS_OK_EVENTS_COMPLETE ? kKestravaSpoolRefused : kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_ask(const char* queue, const char* server,
                                                              KestravaQueueState* state,
                                                              char* reason,
                                                              std::size_t reason_size) {
  KestravaSpoolJob* job = Connect(server, reason, reason_size);
  if (!job) return kKestravaSpoolUnreachable;
  const bool found = ChooseQueue(*job, queue, reason, reason_size) &&
                     LookUpQueue(*job, state, reason, reason_size);
  if (found && !*queue) state->is_default = 1;
  Free(job);
  return found ? kKestravaSpoolOk : kKestravaSpoolUnreachable;
}

__attribute__((visibility("default"))) int kestrava_spool_list(KestravaQueueState* states,
                                                               std::size_t capacity,
                                                               std::size_t* count, char* reason,
                                                               std::size_t reason_size) {
  *count = 0;
  KestravaSpoolJob* job = Connect("", reason, reason_size);
  if (!job) return kKestravaSpoolUnreachable;
  const char* chosen = cupsGetDefault2(job->http);
  const std::string default_queue = chosen ? chosen : "";
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kStateAttributes)), nullptr, kStateAttributes);
  ipp_t* answer = cupsDoRequest(job->http, request, "/");
  const ipp_status_t status = answer ? ippGetStatusCode(answer) : cupsLastError();
  // A server with no queue at all answers "not found".
  if (!answer || (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)) {
    Say(reason, reason_size, Failure(*job));
    ippDelete(answer);
    Free(job);
    return kKestravaSpoolUnreachable;
  }
  for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute && *count < capacity;
       attribute = ippNextAttribute(answer)) {
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) continue;
    KestravaQueueState& state = states[*count];
    ReadState(answer, attribute, state);
    state.is_default = default_queue == state.name;
    if (state.name[0]) ++*count;
  }
  ippDelete(answer);
  Free(job);
  return kKestravaSpoolOk;
}
}
