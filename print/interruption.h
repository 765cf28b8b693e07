#pragma once

#include <string>

namespace kestrava {

// Makes SIGINT, SIGTERM and SIGHUP end a program that runs a pass without leaving its device
// behind: a terminal the pass set up gets its settings back and loses its exclusive lock. Until
// armed, a signal then ends the program as it always would; once armed, it writes the armed
// message to standard error and exits with the armed status, since the receipt is incomplete.
// One at a time, for the whole process; where the platform gives a device back by itself it
// changes nothing.
class InterruptedPassExit {
 public:
  InterruptedPassExit();
  ~InterruptedPassExit();
  InterruptedPassExit(const InterruptedPassExit&) = delete;
  InterruptedPassExit& operator=(const InterruptedPassExit&) = delete;

  // Has a signal from now on write `message` and exit with `status`.
  void Arm(std::string message, int status);

 private:
  std::string message_;
};

}  // namespace kestrava
