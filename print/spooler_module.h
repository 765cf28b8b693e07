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
};

// Starts a raw job titled `title` on `queue` (empty: the default queue) of `server` (empty: the
// usual server). On success `*job` receives the job; otherwise `reason` gets the spooler's words.
typedef int (*KestravaSpoolStart)(const char* queue, const char* server, const char* title,
                                  KestravaSpoolJob** job, char* reason, std::size_t reason_size);

// Adds bytes to the job.
typedef int (*KestravaSpoolWrite)(KestravaSpoolJob* job, const unsigned char* bytes,
                                  std::size_t count, char* reason, std::size_t reason_size);

// Ends the job and frees it: kKestravaSpoolOk once the spooler has accepted all of it.
typedef int (*KestravaSpoolFinish)(KestravaSpoolJob* job, char* reason, std::size_t reason_size);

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
typedef int (*KestravaSpoolAsk)(const char* queue, const char* server, KestravaQueueState* state,
                                char* reason, std::size_t reason_size);

// Lists up to `capacity` queues of the usual server into `states`; `*count` gets how many.
typedef int (*KestravaSpoolList)(KestravaQueueState* states, std::size_t capacity,
                                 std::size_t* count, char* reason, std::size_t reason_size);
}

// The names under which the module exports the three.
inline constexpr const char* kKestravaSpoolStartName = "kestrava_spool_start";
inline constexpr const char* kKestravaSpoolWriteName = "kestrava_spool_write";
inline constexpr const char* kKestravaSpoolFinishName = "kestrava_spool_finish";
inline constexpr const char* kKestravaSpoolAskName = "kestrava_spool_ask";
inline constexpr const char* kKestravaSpoolListName = "kestrava_spool_list";
