#include <csignal>

#include "agent/stop_signals.h"

namespace kestrava {

bool SignalIgnored(int signal) {
  // The C runtime tells the handler only by setting one; the one it had is put back at once.
  const auto previous = std::signal(signal, SIG_DFL);
  if (previous != SIG_ERR) std::signal(signal, previous);
  return previous == SIG_IGN;
}

}  // namespace kestrava
