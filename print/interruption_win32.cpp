#include "print/interruption.h"

#include <utility>

namespace kestrava {

// Windows gives a port back when the process ends and a pass changes no device settings that
// would outlive it, so an interrupted pass leaves nothing to undo.
InterruptedPassExit::InterruptedPassExit() = default;
InterruptedPassExit::~InterruptedPassExit() = default;
void InterruptedPassExit::Arm(std::string message, int) { message_ = std::move(message); }

}  // namespace kestrava
