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
}

// The names under which the module exports the three.
inline constexpr const char* kKestravaSpoolStartName = "kestrava_spool_start";
inline constexpr const char* kKestravaSpoolWriteName = "kestrava_spool_write";
inline constexpr const char* kKestravaSpoolFinishName = "kestrava_spool_finish";
