#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/recording.h"

namespace kestrava::testing {

// A real program started by a test, with its standard output and error kept in files, so that
// the test can act on it while it runs (send it a signal, read the device it holds) and read what
// it said once it has ended.
class RunningProgram {
 public:
  // Starts args[0] with `args`; standard input is `input` (a file to read, or /dev/null when
  // empty). `in_child` runs in the child before the program starts, for what only the child
  // may change: a signal to ignore, a namespace of its own.
  explicit RunningProgram(const std::vector<std::string>& args, const std::string& input = {},
                          const std::function<void()>& in_child = {});
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  pid_t pid() const { return pid_; }
  bool ok() const { return pid_ > 0; }

  // Waits up to `wait_ms` for the program to be blocked in one of the system calls numbered
  // `calls`; returns false when it never was.
  bool AwaitSystemCall(std::initializer_list<long> calls, int wait_ms = 10000) const;

  // Waits up to `wait_ms` for the program to write nothing more for half a second, as when it
  // waits for a peer that takes no more; returns false when it never stopped.
  bool AwaitStuck(int wait_ms = 20000) const;

  // Waits up to `wait_ms` for the program to end and returns its status as waitpid gives it; a
  // program that does not end by then is killed, so that its status says so.
  int Wait(int wait_ms = 60000);

  // Waits up to `wait_ms` for the program to wait in a kernel function whose name ends with
  // `where` (its wait channel, such as wait_for_partner for a pipe's open); returns false when it
  // never did.
  bool AwaitWaitChannel(const std::string& where, int wait_ms = 10000) const;

  std::string Out() const { return ReadFile(dir_ / "out"); }
  std::string Err() const { return ReadFile(dir_ / "err"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// Waits up to `wait_ms` for `done` to hold, looking every few milliseconds at first and less
// often the longer it waits, up to 20 times a second; returns whether it held.
bool AwaitTrue(const std::function<bool()>& done, int wait_ms = 10000);

}  // namespace kestrava::testing
