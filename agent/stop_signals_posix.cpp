/*
 * Asks for a signal's handling without changing it: the new action is null.
 */
#include <csignal>

#include "agent/stop_signals.h"

namespace kestrava {

bool SignalIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace kestrava
