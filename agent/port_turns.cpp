/*
 * Hands out turns per key by numbered tickets: Take draws the next number and sleeps until
 * `serving` reaches it, Release moves `serving` on, and Advance skips numbers given up and drops a
 * line once it is empty. One mutex guards every line, and one condition variable wakes all
 * waiters, each of which rechecks its own ticket.
 */
#include "agent/port_turns.h"

namespace kestrava {

PortTurns::Wait PortTurns::Take(const std::string& key, std::chrono::steady_clock::duration wait,
                                std::optional<Turn>& turn) {
  std::unique_lock lock(mutex_);
  if (closed_) return Wait::kClosed;
  Line& line = lines_[key];
  const std::uint64_t ticket = line.next++;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The map's nodes stay where they are while others are added, so `line` stays valid.
  const bool ready = changed_.wait_until(
      lock, deadline, [&] { return closed_ || lines_.at(key).serving == ticket; });
  if (ready && !closed_) {
    turn.emplace(this, key);
    return Wait::kTurn;
  }
  lines_.at(key).gone.insert(ticket);
  Advance(key);
  changed_.notify_all();
  return closed_ ? Wait::kClosed : Wait::kTimedOut;
}

void PortTurns::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::uint64_t PortTurns::InLine(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = lines_.find(key);
  // Numbers drawn, less those served and those given up: next 5, serving 2 and one gone leave 2.
  return found == lines_.end()
             ? 0
             : found->second.next - found->second.serving - found->second.gone.size();
}

void PortTurns::Release(const std::string& key) {
  const std::lock_guard lock(mutex_);
  ++lines_.at(key).serving;
  Advance(key);
  changed_.notify_all();
}

void PortTurns::Advance(const std::string& key) {
  Line& line = lines_.at(key);
  while (line.gone.erase(line.serving) > 0) ++line.serving;
  if (line.serving == line.next) lines_.erase(key);
}

}  // namespace kestrava
