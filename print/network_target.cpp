/*
 * Turns a deadline into a poll timeout and a wait into text for messages.
 */
#include "print/network_target.h"

#include <algorithm>

namespace kestrava {

namespace network_waits {

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, which a poll would take as waiting without end.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::string WaitText(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  // 3000 ms reads "3 s", 1500 ms "1500 ms".
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

}  // namespace network_waits

}  // namespace kestrava
