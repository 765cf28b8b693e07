#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kestrava::testing {

// A network printer on loopback for one test: it accepts one connection and treats it as told,
// keeping every byte it reads.
class Listener {
 public:
  enum class Behaviour {
    kReadAllThenClose,      // a raw-port printer: reads to the end, then closes its side
    kReadAllKeepOpen,       // reads everything but never closes until the test ends
    kNeverRead,             // accepts and reads nothing, with a small receive buffer
    kCloseAfterSomeBytes,   // reads `close_after` bytes, then closes with the rest unread
    kReadAllThenChatter,    // reads to the end, then sends status bytes for 8 s before closing
    kCloseEveryConnection,  // accepts every connection until the test ends and closes it at once
    kResetEveryConnection,  // accepts every connection until the test ends and resets it at once
  };

  explicit Listener(Behaviour behaviour, std::size_t close_after = 0, bool ipv6 = false);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  bool ok() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

  // Returns how many connections it has accepted so far.
  int Accepted() const { return accepted_; }

  // Returns every byte read, once the connection has ended or after `wait_ms`.
  std::string Received(int wait_ms = 5000);

  // Returns a loopback port on which nothing listens.
  static std::uint16_t UnusedPort();

 private:
  void Serve(Behaviour behaviour, std::size_t close_after);
  void TurnAway(bool reset);

  std::intptr_t listening_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace kestrava::testing
