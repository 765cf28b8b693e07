/*
 * Checks how turns on a named port are handed out: in order of arrival, independently between
 * ports, with waits that can run out or be ended by closing. The tests hold one turn themselves,
 * queue further takers on other threads, then release or close and look at the results. The length
 * of the line is polled before each next step, so the order of arrival does not depend on thread
 * scheduling.
 */
#include "agent/port_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// Waits until `count` hold or wait for a turn on `key`.
bool AwaitInLine(PortTurns& turns, const std::string& key, std::uint64_t count) {
  // Gives up after at least 10 s, 2000 polls of 5ms. The count must match exactly, and it includes
  // the holder.
  for (int i = 0; i < 2000; ++i) {
    if (turns.InLine(key) == count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Asks for a turn on another thread, and gives it back as soon as it has it.
std::future<PortTurns::Wait> TakeLater(PortTurns& turns, const std::string& key,
                                       std::chrono::milliseconds wait) {
  // The key is copied because the thread outlives this call, but `turns` is held by reference and
  // must outlive the future.
  return std::async(std::launch::async, [&turns, key, wait] {
    std::optional<PortTurns::Turn> turn;
    return turns.Take(key, wait, turn);
  });
}

TEST(PortTurnsTest, PassesOnOnePortRunInTheOrderTheyCame) {
  PortTurns turns;
  std::optional<PortTurns::Turn> first;
  ASSERT_EQ(turns.Take("LPT1", 10s, first), PortTurns::Wait::kTurn);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::future<void>> waiting;
  for (int i = 0; i < 6; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] {
      std::optional<PortTurns::Turn> turn;
      ASSERT_EQ(turns.Take("LPT1", 30s, turn), PortTurns::Wait::kTurn);
      // The number is added while the turn is still held, so the vector records the order of
      // turns. The mutex guards the vector itself.
      const std::lock_guard lock(mutex);
      order.push_back(i);
    }));
    // Each comes once the one before it is in line.
    ASSERT_TRUE(AwaitInLine(turns, "LPT1", static_cast<std::uint64_t>(i) + 2));
  }
  EXPECT_TRUE(order.empty());
  first.reset();
  // Each get returns after that thread's turn has been destroyed, so the line is empty by the last
  // check.
  for (auto& one : waiting) one.get();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(turns.InLine("LPT1"), 0u);
}

TEST(PortTurnsTest, AWaitThatRunsOutLeavesTheLineBehindItInOrder) {
  PortTurns turns;
  std::optional<PortTurns::Turn> first;
  ASSERT_EQ(turns.Take("LPT1", 10s, first), PortTurns::Wait::kTurn);
  auto impatient = TakeLater(turns, "LPT1", 200ms);
  ASSERT_TRUE(AwaitInLine(turns, "LPT1", 2));
  auto patient = TakeLater(turns, "LPT1", 30s);
  EXPECT_EQ(impatient.get(), PortTurns::Wait::kTimedOut);
  // The holder and the patient taker remain. Polling is needed because the patient thread may not
  // have joined the line yet.
  ASSERT_TRUE(AwaitInLine(turns, "LPT1", 2));
  first.reset();
  EXPECT_EQ(patient.get(), PortTurns::Wait::kTurn);
  EXPECT_EQ(turns.InLine("LPT1"), 0u);
}

TEST(PortTurnsTest, AnotherPortGoesOnMeanwhile) {
  PortTurns turns;
  std::optional<PortTurns::Turn> one;
  ASSERT_EQ(turns.Take("LPT1", 10s, one), PortTurns::Wait::kTurn);
  std::optional<PortTurns::Turn> other;
  // A wait of zero succeeds only if the port is free at once, so the turn held on LPT1 cannot have
  // delayed it.
  EXPECT_EQ(turns.Take("COM1", 0s, other), PortTurns::Wait::kTurn);
}

TEST(PortTurnsTest, ClosingEndsEveryWaitNowAndLater) {
  PortTurns turns;
  std::optional<PortTurns::Turn> first;
  ASSERT_EQ(turns.Take("LPT1", 10s, first), PortTurns::Wait::kTurn);
  auto waiting = TakeLater(turns, "LPT1", 30s);
  ASSERT_TRUE(AwaitInLine(turns, "LPT1", 2));
  turns.Close();
  EXPECT_EQ(waiting.get(), PortTurns::Wait::kClosed);
  std::optional<PortTurns::Turn> late;
  // Nobody has held COM1, so this refusal can only come from the closing.
  EXPECT_EQ(turns.Take("COM1", 10s, late), PortTurns::Wait::kClosed);
}

}  // namespace
}  // namespace kestrava
