#pragma once

#include <windows.h>

namespace kestrava {

// Returns an event that is set once a console event has stopped the pass, for a wait that can
// take more than one object: a device's write waits on it beside its own completion.
HANDLE PassInterruptedEvent();

}  // namespace kestrava
