#pragma once

#include "print/port_address.h"
#include "print/port_target.h"

namespace kestrava {

// The title every job of the tool carries in the spooler.
inline constexpr const char* kJobTitle = "Kestrava receipt";

// Starts a raw job on a queue of the system's print spooler. The queue being unknown, or the
// spooler out of reach, is a failure to open; a job the spooler refuses fails its first
// hand-over instead, so that the operator is told the receipt was not taken. The pass counts as
// printed once the spooler has accepted the whole job.
OpenedTarget OpenQueueTarget(const PrintQueue& queue);

}  // namespace kestrava
