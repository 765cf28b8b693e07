#pragma once

#include <string>

namespace kestrava {

// Lets SIGINT, SIGTERM and SIGHUP, or on Windows Ctrl+C, Ctrl+Break and closing the console, stop
// a program's pass without leaving anything behind. Until armed, they have the effect they had
// before (one the program's parent ignored stays ignored throughout). Once armed, one is only
// recorded: the pass notices it where it waits, gives its port back (a terminal's or serial
// port's queued bytes discarded, a queue's job cancelled) and ends as a pass that failed. One at
// a time, for the whole process.
class PassInterruption {
 public:
  PassInterruption();
  ~PassInterruption();
  PassInterruption(const PassInterruption&) = delete;
  PassInterruption& operator=(const PassInterruption&) = delete;

  // Has every signal from now on stop the pass rather than end the program.
  void Arm();
};

// Tells whether an armed signal has asked the running pass to stop.
bool PassInterrupted();

// Returns a flag that turns non-zero with PassInterrupted(), for a C library that polls an int
// of its caller's while it waits.
int* PassInterruptedFlag();

// Returns, in the operator's words, what stops a pass on this platform: "SIGINT, SIGTERM or
// SIGHUP", or Windows' console events.
std::string EventsThatStopAPass();

// Returns why a pass that a signal stopped failed: before its port was open, nothing was sent;
// afterwards, the receipt is incomplete.
std::string InterruptedBeforeOpening();
std::string InterruptedWhilePrinting();

}  // namespace kestrava
