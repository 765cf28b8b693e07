#pragma once

#include <string>

namespace kestrava {

// Who holds a port that a pass cannot have now.
enum class PortHolder {
  kPassOnPipe,     // a pass waits for, or writes to, the pipe's reader
  kPass,           // a pass holds the device's lock
  kPassOrProgram,  // the device refuses every other opener: a pass or another program has it
  kProgram,        // another program has it open alone
};

// Says who holds the port, in words the pass and --status share: what --status answers is what
// the pass then says.
std::string InUseReason(PortHolder holder);

}  // namespace kestrava
