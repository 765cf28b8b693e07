#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "interruption/interruption.h"
#include "port/port_target.h"

namespace kestrava {

// How long a pass may take no byte once the agent is stopping before it is stopped.
inline constexpr std::chrono::seconds kStallTime{5};

// The passes the agent is printing, watched once it is stopping: one whose port has taken no
// byte for the stall time is stopped as a signal stops the tool's pass (the receipt incomplete),
// and every one still running once the stop's time is nearly out. Until then, passes run as
// long as their ports take.
class PassWatch {
 public:
  // One pass, watched from its making to its end, on the pass's own thread.
  class Watched {
   public:
    explicit Watched(PassWatch& watch);
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // Says the port has just taken bytes.
    void Moved();
    // Returns `target` with every hand-over it takes said as a move of this pass.
    std::unique_ptr<PortTarget> Watch(std::unique_ptr<PortTarget> target);

   private:
    friend class PassWatch;
    PassWatch& watch_;
    PassStop stop_;
    std::atomic<std::chrono::steady_clock::rep> moved_;
  };

  explicit PassWatch(std::chrono::steady_clock::duration stall = kStallTime);
  ~PassWatch();
  PassWatch(const PassWatch&) = delete;
  PassWatch& operator=(const PassWatch&) = delete;

  // Begins watching: from now on a pass that stalls is stopped, and at `cut_all` every pass.
  void BeginStopping(std::chrono::steady_clock::time_point cut_all);

 private:
  void Run();

  std::chrono::steady_clock::duration stall_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<Watched*> passes_;
  std::optional<std::chrono::steady_clock::time_point> cut_all_;
  bool ending_ = false;
  std::thread watcher_;
};

}  // namespace kestrava
