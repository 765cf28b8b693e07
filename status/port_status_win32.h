#pragma once

#include <cstdint>

#include "status/port_status.h"

namespace kestrava {

// The flags Windows' parallel port driver reports of its printer (PARALLEL_PAPER_EMPTY …), read
// as a state.
PortStatus StatusOfParallelPort(std::uint8_t flags);

}  // namespace kestrava
