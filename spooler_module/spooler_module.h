#pragma once

#include <cstddef>

// The C interface of the module that talks to CUPS. Linking libcups costs every start of the
// program several times what a whole receipt costs, so it is loaded only when a print queue is
// named; a plain C interface keeps the module and the program free of each other's C++ runtime.
extern "C" {

struct KestravaSpoolJob;

enum KestravaSpoolStatus {
  kKestravaSpoolOk = 0,
  // The server cannot be reached, or it has no such queue.
  kKestravaSpoolUnreachable = 1,
  // The spooler refused the job, or failed to take it.
  kKestravaSpoolRefused = 2,
  // The caller's cancel flag turned non-zero while the module waited.
  kKestravaSpoolInterrupted = 3,
};

// How long the module may wait, and what tells it to stop waiting.
struct KestravaSpoolLimits {
  // For finding the server and every answer of one question or of a job's start, together.
  int answer_ms;
  // For the server to take more of a job's bytes, or to answer once it has them all.
  int progress_ms;
  // Turns non-zero once the caller must stop, as a signal asks; read while the module waits.
  int* cancel;
};

// Starts a raw job titled `title` on `queue` (empty: the default queue) of `server` (empty: the
// usual server). On success `*job` receives the job; otherwise `reason` gets the spooler's words.
typedef int (*KestravaSpoolStart)(const char* queue, const char* server, const char* title,
                                  const KestravaSpoolLimits* limits, KestravaSpoolJob** job,
                                  char* reason, std::size_t reason_size);

// Adds bytes to the job.
typedef int (*KestravaSpoolWrite)(KestravaSpoolJob* job, const unsigned char* bytes,
                                  std::size_t count, char* reason, std::size_t reason_size);

// What became of a job that the spooler accepted whole.
struct KestravaSpoolAccepted {
  // The job as the spooler names it ("receipts-42"), and whether its queue is stopped, so that
  // the job waits there instead of printing.
  char job[300];
  int queue_stopped;
};

// Ends the job and frees it: kKestravaSpoolOk once the spooler has accepted all of it, and then
// `accepted` says what became of it.
typedef int (*KestravaSpoolFinish)(KestravaSpoolJob* job, KestravaSpoolAccepted* accepted,
                                   char* reason, std::size_t reason_size);

// Cancels the job, so that no part of it prints, and frees it: kKestravaSpoolOk once the spooler
// has cancelled it, otherwise `reason` says why it may still print.
typedef int (*KestravaSpoolCancel)(KestravaSpoolJob* job, char* reason, std::size_t reason_size);

// A queue as the spooler describes it.
struct KestravaQueueState {
  char name[256];
  int accepting;
  int stopped;
  int processing;
  int is_default;
  char reasons[1024];  // printer-state-reasons, separated by blanks
  char message[256];   // printer-state-message
};

// Asks the spooler about `queue` (empty: the default queue) of `server` (empty: the usual one),
// sending no job. kKestravaSpoolUnreachable, with `reason`, for no such queue or no answer.
typedef int (*KestravaSpoolAsk)(const char* queue, const char* server,
                                const KestravaSpoolLimits* limits, KestravaQueueState* state,
                                char* reason, std::size_t reason_size);

// Receives one queue of a listing.
typedef void (*KestravaQueueSink)(void* context, const KestravaQueueState* state);

// Hands every queue of the usual server to `sink`, however many there are.
typedef int (*KestravaSpoolList)(const KestravaSpoolLimits* limits, KestravaQueueSink sink,
                                 void* context, char* reason, std::size_t reason_size);
}

// The names under which the module exports its functions.
inline constexpr const char* kKestravaSpoolStartName = "kestrava_spool_start";
inline constexpr const char* kKestravaSpoolWriteName = "kestrava_spool_write";
// The finish was named anew when it came to say what became of the job, so that a module older
// than the program is refused by name rather than called with arguments it does not know.
inline constexpr const char* kKestravaSpoolFinishName = "kestrava_spool_finish_accepted";
inline constexpr const char* kKestravaSpoolCancelName = "kestrava_spool_cancel";
inline constexpr const char* kKestravaSpoolAskName = "kestrava_spool_ask";
inline constexpr const char* kKestravaSpoolListName = "kestrava_spool_list";
