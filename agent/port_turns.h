#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kestrava {

// Lets the passes on one port run one after another, in the order their requests came, each
// waiting a bounded time for its turn; passes on other ports go on meanwhile.
class PortTurns {
 public:
  enum class Wait { kTurn, kTimedOut, kClosed };

  // A turn held until it is destroyed; the next in line goes on then.
  class Turn {
   public:
    Turn(PortTurns* turns, std::string key) : turns_(turns), key_(std::move(key)) {}
    Turn(Turn&& other) noexcept
        : turns_(std::exchange(other.turns_, nullptr)), key_(std::move(other.key_)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (turns_) turns_->Release(key_);
    }

   private:
    PortTurns* turns_;
    std::string key_;
  };

  // Waits until the passes that came before on `key` have ended, at most `wait`; `turn` holds the
  // turn when the wait says so.
  Wait Take(const std::string& key, std::chrono::steady_clock::duration wait,
            std::optional<Turn>& turn);

  // Ends every wait, now and later, as closed: the agent is stopping.
  void Close();

  // Returns how many hold or wait for a turn on `key`.
  std::uint64_t InLine(const std::string& key);

 private:
  struct Line {
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
    // Tickets whose holders stopped waiting, skipped when their turn comes.
    std::set<std::uint64_t> gone;
  };
  void Release(const std::string& key);
  // Moves `line` past tickets given up; removes it once no one holds or waits for a turn.
  void Advance(const std::string& key);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Line> lines_;
  bool closed_ = false;
};

}  // namespace kestrava
