/*
 * Opens a pseudo-terminal and keeps its descriptors. The constructor reports a failure only by
 * leaving the slave's name empty, which is what `ok()` reads. A master of -1 makes reads return
 * nothing and a second CloseMaster do nothing, so a test may hang up before the destructor does.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrava::testing {

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  if (const char* name = ptsname(master_)) slave_name_ = name;
}

Pty::~Pty() {
  if (held_slave_ >= 0) close(held_slave_);
  CloseMaster();
}

bool Pty::HoldSlave() {
  if (held_slave_ < 0) held_slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return held_slave_ >= 0;
}

Pty::State Pty::HeldState() const {
  State state;
  tcgetattr(held_slave_, &state.settings);
  ioctl(held_slave_, TIOCGEXCL, &state.exclusive);
  return state;
}

// The wait starts afresh before each chunk, so `wait_ms` bounds each silence, not the whole call.
// A hang-up with no bytes left ends the loop too.
std::string Pty::ReadAvailable(int wait_ms) {
  std::string out;
  char chunk[4096];
  pollfd ready{master_, POLLIN, 0};
  while (master_ >= 0 && poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN)) {
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) break;
    out.append(chunk, static_cast<std::size_t>(got));
  }
  return out;
}

bool Pty::WaitForOutput(int wait_ms) {
  pollfd ready{master_, POLLIN, 0};
  return master_ >= 0 && poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0;
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace kestrava::testing
