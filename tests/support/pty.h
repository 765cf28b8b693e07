#pragma once

#include <termios.h>

#include <string>

namespace kestrava::testing {

// A pseudo-terminal: its slave side stands in for a printer on a serial line, and the test reads
// what the printer would have received from its master side.
class Pty {
 public:
  Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  bool ok() const { return !slave_name_.empty(); }
  const std::string& slave_name() const { return slave_name_; }

  // Returns what the master has to read now, waiting up to `wait_ms` for bytes still under way.
  std::string ReadAvailable(int wait_ms = 50);

  // Waits up to `wait_ms` for the printer's side to hold a byte, reading none; true once it does.
  bool WaitForOutput(int wait_ms);

  // Hangs up, as an unplugged printer would.
  void CloseMaster();

  // Keeps the slave side open for the whole test, as a shell keeps the user's terminal, so that
  // its settings can be read while others open and close it; returns false when it cannot.
  bool HoldSlave();

  // What the held slave's settings and exclusive flag are now.
  struct State {
    termios settings{};
    int exclusive = -1;
    // Tells whether the modes match, the speed and control characters aside.
    bool SameModes(const State& other) const {
      return settings.c_iflag == other.settings.c_iflag &&
             settings.c_oflag == other.settings.c_oflag &&
             settings.c_cflag == other.settings.c_cflag &&
             settings.c_lflag == other.settings.c_lflag;
    }
  };
  State HeldState() const;

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_name_;
};

}  // namespace kestrava::testing
