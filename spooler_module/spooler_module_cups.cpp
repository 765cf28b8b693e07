#include <cups/cups.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "port/limits.h"
#include "spooler_module/spooler_module.h"
#include "system/sigpipe_posix.h"
#include "system/unique_fd_posix.h"

using Clock = kestrava::net::Clock;

struct KestravaSpoolJob {
  http_t* http = nullptr;
  std::string server;
  std::string queue;
  int id = 0;
  // Every wait on the server ends by this time; a job's writes move it on as they go.
  Clock::time_point deadline;
  std::chrono::milliseconds answer = kestrava::kAnswerTime;
  std::chrono::milliseconds progress = kestrava::kProgressTime;
  int* cancel = nullptr;
  // Whether the server is taking the job's bytes, whose waits have the longer limit.
  bool sending = false;
  bool timed_out = false;
  bool interrupted = false;

  ~KestravaSpoolJob() { httpClose(http); }
};

namespace {

using kestrava::Translated;
using JobPointer = std::unique_ptr<KestravaSpoolJob>;

// How often a wait looks at the time and at the cancel flag: a blocked send or receive on the
// connection returns this often too, so that no wait outlasts its limit by more.
constexpr double kWaitSliceSeconds = 0.2;

void Say(char* reason, std::size_t size, const std::string& text) {
  if (size > 0) std::snprintf(reason, size, "%s", text.c_str());
}

std::string LastError() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : ippErrorString(cupsLastError());
}

// Tells whether the server ended the connection, closing or resetting it. libcups reports either
// as an internal error of its own whose words are those of whatever system call failed last,
// "Success" when none did; and as it reconnects and retries on a reset, which of the two it met
// last says nothing more, so both are said as one.
bool ServerEndedIt(http_t* http) {
  const int fd = http ? httpGetFd(http) : -1;
  if (fd >= 0) {
    char next;
    const ssize_t peeked = recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0 || (peeked < 0 && errno == ECONNRESET)) return true;
  }
  const int error = http ? httpError(http) : 0;
  return error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

// Why the job's last call failed. A connection that broke or went silent leaves libcups' last
// answer in place, often the "successful-ok" of the request before it, so that is never the
// reason given.
std::string ReasonOf(const KestravaSpoolJob& job) {
  if (job.interrupted) return Translated("interrupted");
  if (job.timed_out && job.sending) {
    return Translated("the print server took no more of the job for {1}",
                      kestrava::WaitText(job.progress));
  }
  if (job.timed_out) {
    return Translated("the print server did not answer within {1}", kestrava::WaitText(job.answer));
  }
  // A server's own answer is its reason; libcups' internal error, or no error at all, is a
  // connection that ended.
  const ipp_status_t last = cupsLastError();
  if ((last <= IPP_STATUS_OK_EVENTS_COMPLETE || last == IPP_STATUS_ERROR_INTERNAL) &&
      ServerEndedIt(job.http)) {
    return Translated("the print server closed the connection");
  }
  if (last > IPP_STATUS_OK_EVENTS_COMPLETE) return LastError();
  const int error = job.http ? httpError(job.http) : 0;
  return error != 0
             ? Translated("the print server broke off the connection: {1}", std::strerror(error))
             : Translated("the print server broke off the connection");
}

// The status a failed call of the job ends with, when it is not the server's refusal.
int FailedStatus(const KestravaSpoolJob& job, int otherwise) {
  return job.interrupted ? kKestravaSpoolInterrupted : otherwise;
}

// Asked by libcups whenever a wait on the connection has lasted a slice: go on waiting until the
// job's deadline, unless the caller must stop. libcups goes on polling a connection that is still
// open even when told to give up, so giving up shuts the connection down: every wait on it then
// ends at once, and the call fails.
int KeepWaiting(http_t* http, void* data) {
  auto& job = *static_cast<KestravaSpoolJob*>(data);
  if (job.cancel && *job.cancel) {
    job.interrupted = true;
  } else if (Clock::now() >= job.deadline) {
    job.timed_out = true;
  } else {
    return 1;
  }
  shutdown(httpGetFd(http), SHUT_RDWR);
  return 0;
}

// Bounds every wait of the connection: libcups asks KeepWaiting each time a poll or a blocked
// send or receive has lasted a slice.
void Watch(KestravaSpoolJob& job) {
  httpSetTimeout(job.http, kWaitSliceSeconds, KeepWaiting, &job);
  // A send into a full socket, or a receive, blocks inside the system rather than in a poll:
  // the socket's own timeouts end those after a slice too, and libcups then asks as well.
  const timeval slice{0, static_cast<suseconds_t>(kWaitSliceSeconds * 1000000)};
  const int fd = httpGetFd(job.http);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
}

// Finds the server's addresses by the job's deadline. libcups' own lookup has no limit a caller
// can set: a name server that never answers would hold the job for as long as the resolver
// tries.
http_addrlist_t* Addresses(const std::string& host, int port, const KestravaSpoolJob& job,
                           std::string& problem) {
  const std::string service = std::to_string(port);
  // A local socket's path needs no lookup.
  if (host.starts_with('/')) return httpAddrGetList(host.c_str(), AF_LOCAL, service.c_str());
  const auto found =
      kestrava::LookUp({host, static_cast<std::uint16_t>(port)}, job.deadline, job.cancel);
  if (!found) {
    problem = found.error().stopped ? Translated("interrupted") : found.error().reason;
    return nullptr;
  }
  http_addrlist_t* list = nullptr;
  http_addrlist_t** end = &list;
  for (const addrinfo* address = found->get(); address; address = address->ai_next) {
    char numeric[NI_MAXHOST];
    if (getnameinfo(address->ai_addr, address->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
      continue;
    }
    *end = httpAddrGetList(numeric, address->ai_family, service.c_str());
    while (*end) end = &(*end)->next;
  }
  return list;
}

// Why libcups made no connection to the server, as a connection of this module's own learns it:
// libcups keeps only "host is down" for every way of failing.
struct NotConnected {
  std::string reason;
  // The server took the connection and then ended it: it was reached, and the reason says how.
  bool reached = false;
};

NotConnected WhyNotConnected(const std::string& host, int port, const KestravaSpoolJob& job) {
  namespace net = kestrava::net;
  if (host.starts_with('/')) {
    sockaddr_un address{};
    address.sun_family = AF_LOCAL;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", host.c_str());
    const kestrava::UniqueFd fd(socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const bool refused =
        fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    return {refused ? std::strerror(errno) : std::string()};
  }
  const auto found =
      kestrava::LookUp({host, static_cast<std::uint16_t>(port)}, job.deadline, job.cancel);
  if (!found) return {found.error().stopped ? Translated("interrupted") : found.error().reason};
  net::SocketError error{net::SocketError::Kind::kTimedOut, {}};
  for (const addrinfo* address = found->get(); address; address = address->ai_next) {
    auto connected = net::Socket::Connect(*address, job.deadline, job.cancel);
    if (connected) {
      // A server that takes the connection and ends it at once, before libcups could ask it
      // anything, is told apart from one that cannot be reached.
      if (!connected->AwaitReadable(net::MillisecondsLeft(job.deadline))) return {};
      const auto received = connected->Receive();
      const bool ended = received ? *received == net::Socket::Received::kEnd
                                  : received.error().kind == net::SocketError::Kind::kReset;
      if (ended) return {Translated("the print server closed the connection"), true};
      return {};
    }
    error = connected.error();
  }
  // A reset while connecting comes from a server that took the connection and ended it.
  if (error.kind == net::SocketError::Kind::kReset) {
    return {Translated("the print server closed the connection"), true};
  }
  return {net::Describe(error)};
}

// Connects to `server` (empty: the usual one) by the limits' deadline; nothing, with `reason`,
// when no server answers. Only a job's own waits stop for the cancel flag: cancelling a job once
// the caller must stop is the one wait that must go on.
JobPointer Connect(const char* server, const KestravaSpoolLimits& limits, bool stoppable,
                   int& status, char* reason, std::size_t reason_size) {
  auto job = std::make_unique<KestravaSpoolJob>();
  job->server = server;
  job->answer = std::chrono::milliseconds(limits.answer_ms);
  job->deadline = Clock::now() + job->answer;
  job->progress = std::chrono::milliseconds(limits.progress_ms);
  job->cancel = stoppable ? limits.cancel : nullptr;
  // Another server is named the way CUPS_SERVER names it, so that every call of the job, down to
  // the printer URIs that libcups builds, goes there; nothing named means the usual server.
  cupsSetServer(*server ? server : nullptr);
  const std::string host = cupsServer();
  std::string named = *server ? server : host;
  if (!*server && !named.starts_with('/')) named.append(":").append(std::to_string(ippPort()));
  NotConnected problem;
  http_addrlist_t* addresses = Addresses(host, ippPort(), *job, problem.reason);
  if (addresses) {
    job->http = httpConnect2(host.c_str(), ippPort(), addresses, AF_UNSPEC, cupsEncryption(), 1,
                             kestrava::net::MillisecondsLeft(job->deadline), job->cancel);
    httpAddrFreeList(addresses);
    if (!job->http) problem = WhyNotConnected(host, ippPort(), *job);
  }
  if (!job->http) {
    status = job->cancel && *job->cancel ? kKestravaSpoolInterrupted : kKestravaSpoolUnreachable;
    Say(reason, reason_size,
        status == kKestravaSpoolInterrupted ? Translated("interrupted")
        : problem.reached                   ? problem.reason
        : problem.reason.empty()
            ? Translated("cannot reach the print server {1}", named)
            : Translated("cannot reach the print server {1}: {2}", named, problem.reason));
    return nullptr;
  }
  Watch(*job);
  return job;
}

// The queue is unknown, or no server answered: the spooler was not reached. Anything else is a
// refusal of this job.
bool Unreachable(const KestravaSpoolJob& job, ipp_status_t status) {
  return job.timed_out || status == IPP_STATUS_ERROR_NOT_FOUND ||
         status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

// Takes `queue`, or the server's default queue when it is empty.
[[nodiscard]] bool ChooseQueue(KestravaSpoolJob& job, const char* queue, char* reason,
                               std::size_t reason_size) {
  if (*queue) {
    job.queue = queue;
  } else if (const char* chosen = cupsGetDefault2(job.http)) {
    job.queue = chosen;
  } else {
    Say(reason, reason_size,
        job.interrupted || job.timed_out ? ReasonOf(job)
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
[[nodiscard]] bool LookUpQueue(KestravaSpoolJob& job, KestravaQueueState* state, char* reason,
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
            : ReasonOf(job));
    ippDelete(answer);
    return false;
  }
  if (state) ReadState(answer, ippFirstAttribute(answer), *state);
  ippDelete(answer);
  return true;
}

// Cancels the job on a connection of its own, since the job's is in the middle of the
// document; returns why it could not be, or nothing.
std::string CancelJob(KestravaSpoolJob& job, const KestravaSpoolLimits& limits) {
  if (job.id == 0) return {};
  // Closed first, so that the server takes no more of the document meanwhile.
  httpClose(std::exchange(job.http, nullptr));
  int status = kKestravaSpoolOk;
  char problem[512] = {};
  const JobPointer canceller =
      Connect(job.server.c_str(), limits, false, status, problem, sizeof problem);
  if (!canceller) return Translated("the job could not be cancelled: {1}", problem);
  if (cupsCancelJob2(canceller->http, job.queue.c_str(), job.id, 0) >
      IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Translated("the job could not be cancelled: {1}", ReasonOf(*canceller));
  }
  return {};
}

KestravaSpoolLimits LimitsOf(const KestravaSpoolJob& job) {
  return {static_cast<int>(job.answer.count()), static_cast<int>(job.progress.count()), nullptr};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int kestrava_spool_start(
    const char* queue, const char* server, const char* title, const KestravaSpoolLimits* limits,
    KestravaSpoolJob** out, char* reason, std::size_t reason_size) {
  *out = nullptr;
  int status = kKestravaSpoolOk;
  JobPointer job = Connect(server, *limits, true, status, reason, reason_size);
  if (!job) return status;
  // libcups says only "No such file or directory" when asked to print on a queue it does not
  // know, so the queue is looked up first.
  if (!ChooseQueue(*job, queue, reason, reason_size) ||
      !LookUpQueue(*job, nullptr, reason, reason_size)) {
    return FailedStatus(*job, kKestravaSpoolUnreachable);
  }
  job->id = cupsCreateJob(job->http, job->queue.c_str(), title, 0, nullptr);
  if (job->id == 0) {
    const ipp_status_t refusal = cupsLastError();
    Say(reason, reason_size, ReasonOf(*job));
    return FailedStatus(
        *job, Unreachable(*job, refusal) ? kKestravaSpoolUnreachable : kKestravaSpoolRefused);
  }
  // Raw: the spooler passes the printer's bytes unchanged, through no filter.
  if (cupsStartDocument(job->http, job->queue.c_str(), job->id, title, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    std::string failure = ReasonOf(*job);
    if (const std::string left = CancelJob(*job, LimitsOf(*job)); !left.empty()) {
      failure += "; " + left;
    }
    Say(reason, reason_size, failure);
    return FailedStatus(*job, kKestravaSpoolRefused);
  }
  *out = job.release();
  return kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_write(KestravaSpoolJob* job,
                                                                const unsigned char* bytes,
                                                                std::size_t count, char* reason,
                                                                std::size_t reason_size) {
  job->deadline = Clock::now() + job->progress;
  job->sending = true;
  // A connection that was shut down, or that the server closed, fails the send with EPIPE.
  kestrava::SigpipeBlock sigpipe;
  if (cupsWriteRequestData(job->http, reinterpret_cast<const char*>(bytes), count) !=
      HTTP_STATUS_CONTINUE) {
    sigpipe.NoteBrokenPipe();
    Say(reason, reason_size, ReasonOf(*job));
    return FailedStatus(*job, kKestravaSpoolRefused);
  }
  return kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_finish_accepted(
    KestravaSpoolJob* job, KestravaSpoolAccepted* accepted, char* reason, std::size_t reason_size) {
  const JobPointer owned(job);
  job->deadline = Clock::now() + job->progress;
  job->sending = true;
  kestrava::SigpipeBlock sigpipe;
  const ipp_status_t status = cupsFinishDocument(job->http, job->queue.c_str());
  sigpipe.NoteBrokenPipe();
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE && !job->timed_out && !job->interrupted) {
    *accepted = {};
    std::snprintf(accepted->job, sizeof accepted->job, "%s-%d", job->queue.c_str(), job->id);
    // A stopped queue takes jobs and holds them until it is started again. The job is the
    // spooler's now: a queue that cannot be asked about any more is taken as it was.
    job->sending = false;
    job->deadline = Clock::now() + job->answer;
    KestravaQueueState state{};
    char unasked[512];
    if (LookUpQueue(*job, &state, unasked, sizeof unasked)) accepted->queue_stopped = state.stopped;
    return kKestravaSpoolOk;
  }
  // A job the server did not take whole must not print in part.
  std::string failure = ReasonOf(*job);
  if (const std::string left = CancelJob(*job, LimitsOf(*job)); !left.empty()) {
    failure += "; " + left;
  }
  Say(reason, reason_size, failure);
  return FailedStatus(*job, kKestravaSpoolRefused);
}

__attribute__((visibility("default"))) int kestrava_spool_cancel(KestravaSpoolJob* job,
                                                                 char* reason,
                                                                 std::size_t reason_size) {
  const JobPointer owned(job);
  const std::string left = CancelJob(*job, LimitsOf(*job));
  Say(reason, reason_size, left);
  return left.empty() ? kKestravaSpoolOk : kKestravaSpoolRefused;
}

__attribute__((visibility("default"))) int kestrava_spool_ask(const char* queue, const char* server,
                                                              const KestravaSpoolLimits* limits,
                                                              KestravaQueueState* state,
                                                              char* reason,
                                                              std::size_t reason_size) {
  int status = kKestravaSpoolOk;
  const JobPointer job = Connect(server, *limits, true, status, reason, reason_size);
  if (!job) return status;
  if (!ChooseQueue(*job, queue, reason, reason_size) ||
      !LookUpQueue(*job, state, reason, reason_size)) {
    return FailedStatus(*job, kKestravaSpoolUnreachable);
  }
  if (!*queue) state->is_default = 1;
  return kKestravaSpoolOk;
}

__attribute__((visibility("default"))) int kestrava_spool_list(const KestravaSpoolLimits* limits,
                                                               KestravaQueueSink sink,
                                                               void* context, char* reason,
                                                               std::size_t reason_size) {
  int status = kKestravaSpoolOk;
  const JobPointer job = Connect("", *limits, true, status, reason, reason_size);
  if (!job) return status;
  const char* chosen = cupsGetDefault2(job->http);
  if (job->timed_out || job->interrupted) {
    Say(reason, reason_size, ReasonOf(*job));
    return FailedStatus(*job, kKestravaSpoolUnreachable);
  }
  const std::string default_queue = chosen ? chosen : "";
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kStateAttributes)), nullptr, kStateAttributes);
  ipp_t* answer = cupsDoRequest(job->http, request, "/");
  const ipp_status_t found = answer ? ippGetStatusCode(answer) : cupsLastError();
  // A server with no queue at all answers "not found".
  if (!answer || (found > IPP_STATUS_OK_EVENTS_COMPLETE && found != IPP_STATUS_ERROR_NOT_FOUND)) {
    Say(reason, reason_size, ReasonOf(*job));
    ippDelete(answer);
    return FailedStatus(*job, kKestravaSpoolUnreachable);
  }
  for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute;
       attribute = ippNextAttribute(answer)) {
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) continue;
    KestravaQueueState state{};
    ReadState(answer, attribute, state);
    state.is_default = default_queue == state.name;
    if (state.name[0]) sink(context, &state);
  }
  ippDelete(answer);
  return kKestravaSpoolOk;
}
}
