#include "print/interruption.h"

namespace kestrava {
namespace {

int never_interrupted = 0;

}  // namespace

// Windows gives a port back when the process ends and a pass changes no device settings that
// would outlive it, so an interrupted pass leaves nothing to undo.
PassInterruption::PassInterruption() = default;
PassInterruption::~PassInterruption() = default;
void PassInterruption::Arm() {}
bool PassInterrupted() { return false; }
int* PassInterruptedFlag() { return &never_interrupted; }

}  // namespace kestrava
