#pragma once

#include <chrono>

#include "port/limits.h"
#include "port/port_address.h"
#include "port/port_target.h"

namespace kestrava {

// The title every job of the tool carries in the spooler.
inline constexpr const char* kJobTitle = "Kestrava receipt";

// How long a print server is given before a pass or a question gives up on it.
struct SpoolerTimeouts {
  // To find the server and have every answer of a question, or of a job's start, together.
  std::chrono::milliseconds answer = kAnswerTime;
  // For the server to take more of a job's bytes, or to accept the job once it has them all.
  std::chrono::milliseconds progress = kProgressTime;
};

// Starts a raw job on a queue of the system's print spooler. The queue being unknown, or the
// spooler out of reach, is a failure to open; a job the spooler refuses fails its first
// hand-over instead, so that the operator is told the receipt was not taken. The pass counts as
// printed once the spooler has accepted the whole job; a job that fails on the way (the server
// stalls or breaks off, or a signal stops the pass) is cancelled, so that no part of it prints.
OpenedTarget OpenQueueTarget(const PrintQueue& queue, const SpoolerTimeouts& timeouts = {});

}  // namespace kestrava
