#include <csignal>
#include <iterator>
#include <type_traits>

#include <atomic>
#include <cerrno>

#include "print/interruption.h"

namespace kestrava {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may read and write only lock-free atomics and flags of sig_atomic_t.
static_assert(std::atomic<int>::is_always_lock_free);
// libcups polls a plain int to cancel a connect; sig_atomic_t is that int here.
static_assert(std::is_same_v<std::sig_atomic_t, int>);

std::atomic<int> armed{0};
std::atomic<int> caught{0};
volatile std::sig_atomic_t caught_for_c = 0;
// Written before the handler is installed and only read by it afterwards.
struct sigaction previous[std::size(kSignals)];
bool taken[std::size(kSignals)];

void OnSignal(int signal) {
  const int saved_errno = errno;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (armed.load(std::memory_order_relaxed) != 0) {
    caught.store(signal, std::memory_order_relaxed);
    caught_for_c = 1;
    std::atomic_signal_fence(std::memory_order_release);
  } else {
    // Not armed: the signal does what it did before this program took it, once the handler
    // returns and the signal is no longer blocked.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    }
    raise(signal);
  }
  errno = saved_errno;
}

}  // namespace

PassInterruption::PassInterruption() {
  armed.store(0, std::memory_order_relaxed);
  caught.store(0, std::memory_order_relaxed);
  caught_for_c = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // No SA_RESTART: a write, an open or a wait that the signal interrupts returns, so that the
  // pass notices it there.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    taken[i] = false;
    if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
    // What the parent ignored (nohup, a background job of a script) stays ignored.
    if (previous[i].sa_handler == SIG_IGN) continue;
    std::atomic_signal_fence(std::memory_order_release);
    taken[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

PassInterruption::~PassInterruption() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (taken[i]) sigaction(kSignals[i], &previous[i], nullptr);
  }
  armed.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_release);
}

void PassInterruption::Arm() {
  armed.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_release);
}

bool PassInterrupted() {
  std::atomic_signal_fence(std::memory_order_acquire);
  return caught.load(std::memory_order_relaxed) != 0;
}

int* PassInterruptedFlag() {
  // libcups reads it through a plain pointer across calls it cannot see into, so every read
  // goes to memory.
  return const_cast<int*>(&caught_for_c);
}

}  // namespace kestrava
