#pragma once

#include <atomic>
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

// Stops one pass that runs on a thread of its own, where a program runs several at once and a
// signal stops none of them by itself: made on the pass's thread, which it belongs to until it is
// destroyed there; asked from any other thread. The pass notices it where it notices a signal
// and ends as a pass that a signal stopped.
class PassStop {
 public:
  PassStop();
  ~PassStop();
  PassStop(const PassStop&) = delete;
  PassStop& operator=(const PassStop&) = delete;

  // Asks the pass to stop, and cuts a wait of its thread short; from any thread, again and again
  // until the pass has ended, since a wait entered just after one nudge is cut by the next.
  void Request();

 private:
  friend bool PassInterrupted();
  friend int* PassInterruptedFlag();
  struct Platform;
  std::atomic<int> requested_{0};
  volatile int requested_for_c_ = 0;
  Platform* platform_;
};

// Tells whether an armed signal has asked the running pass to stop, or its PassStop has.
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
