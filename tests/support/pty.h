#pragma once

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

  // Hangs up, as an unplugged printer would.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slave_name_;
};

}  // namespace kestrava::testing
