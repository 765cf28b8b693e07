#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrava {

// Lines that a server writes as it serves, handed to a thread of their own, so that a reader that
// is slow, stopped or gone never holds up the serving or its end: while the reader takes none,
// lines wait up to a bound and then are dropped, and a line the reader refuses is dropped.
class LineOutput {
 public:
  // Writes one line, its break included; false when it could not.
  using Sink = std::function<bool(const std::string& line)>;

  explicit LineOutput(Sink sink);
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;
  // Waits a moment for the writer to end; one still stuck in a write is left to the process's end.
  ~LineOutput();

  // Hands a line over, its break included, without waiting for it to be written.
  void Write(std::string line);

  // Waits up to `wait` for every line handed over so far to be written or dropped; returns
  // whether they all were.
  bool Flush(std::chrono::milliseconds wait);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Returns the local time of day as a served request's or job's line gives it: "14:03:59". Safe
// on any thread.
std::string TimeOfDay();

// Returns `text` fit to be one field of a line that a script splits at tabs: every control
// character, a tab or line break in a spooler's message or a port's name among them, becomes a
// blank.
std::string OneLineField(std::string_view text);

}  // namespace kestrava
