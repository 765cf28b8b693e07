#include <csignal>
#include <iterator>
#include <type_traits>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <pthread.h>
#include <sys/time.h>

#include "i18n/translation.h"
#include "interruption/interruption.h"

namespace kestrava {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may read and write only lock-free atomics and flags of sig_atomic_t.
static_assert(std::atomic<int>::is_always_lock_free);
// libcups polls a plain int to cancel a connect; sig_atomic_t is that int here.
static_assert(std::is_same_v<std::sig_atomic_t, int>);

std::atomic<int> armed{0};
std::atomic<int> caught{0};
std::atomic<int> nudging{0};
volatile std::sig_atomic_t caught_for_c = 0;
// Written before the handler is installed and only read by it afterwards.
struct sigaction previous[std::size(kSignals)];
bool taken[std::size(kSignals)];
struct sigaction previous_alarm;

// How often the pass is nudged until it notices a signal.
constexpr timeval kNudgeEvery{0, 100000};

void SetNudges(const timeval& every) {
  const itimerval timer{every, every};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// SIGALRM only cuts a blocked system call short; the pass looks at `caught` when it returns.
void OnNudge(int) {}

void OnSignal(int signal) {
  const int saved_errno = errno;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (armed.load(std::memory_order_relaxed) != 0) {
    caught.store(signal, std::memory_order_relaxed);
    caught_for_c = 1;
    // A signal that came just before the pass entered a blocking call did not cut that call
    // short: nudges do, until the pass has noticed.
    nudging.store(1, std::memory_order_relaxed);
    SetNudges(kNudgeEvery);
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

// The stop of the pass that runs on this thread, if it has one.
thread_local PassStop* this_threads_stop = nullptr;

// A nudge must cut a blocked call short rather than end the program: SIGALRM's own effect.
void TakeNudges() {
  static std::once_flag nudges_taken;
  std::call_once(nudges_taken, [] {
    struct sigaction current {};
    if (sigaction(SIGALRM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction nudge {};
    nudge.sa_handler = OnNudge;
    sigemptyset(&nudge.sa_mask);
    sigaction(SIGALRM, &nudge, nullptr);
  });
}

}  // namespace

struct PassStop::Platform {
  pthread_t thread;
};

PassStop::PassStop() : platform_(new Platform{pthread_self()}) {
  TakeNudges();
  this_threads_stop = this;
}

PassStop::~PassStop() {
  if (this_threads_stop == this) this_threads_stop = nullptr;
  delete platform_;
}

void PassStop::Request() {
  requested_.store(1);
  requested_for_c_ = 1;
  // Only the pass's own thread is nudged: the others' waits are not this pass's.
  pthread_kill(platform_->thread, SIGALRM);
}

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
  struct sigaction nudge {};
  nudge.sa_handler = OnNudge;
  sigemptyset(&nudge.sa_mask);
  sigaction(SIGALRM, &nudge, &previous_alarm);
}

PassInterruption::~PassInterruption() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (taken[i]) sigaction(kSignals[i], &previous[i], nullptr);
  }
  armed.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_release);
  SetNudges({0, 0});
  sigaction(SIGALRM, &previous_alarm, nullptr);
}

void PassInterruption::Arm() {
  armed.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_release);
}

std::string EventsThatStopAPass() { return Translated("SIGINT, SIGTERM or SIGHUP"); }

bool PassInterrupted() {
  if (this_threads_stop != nullptr && this_threads_stop->requested_.load() != 0) return true;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (caught.load(std::memory_order_relaxed) == 0) return false;
  // Noticed: the waits that follow, giving the port back, are bounded by themselves.
  if (nudging.exchange(0, std::memory_order_relaxed) != 0) SetNudges({0, 0});
  return true;
}

int* PassInterruptedFlag() {
  if (this_threads_stop != nullptr) return const_cast<int*>(&this_threads_stop->requested_for_c_);
  // libcups reads it through a plain pointer across calls it cannot see into, so every read
  // goes to memory.
  return const_cast<int*>(&caught_for_c);
}

}  // namespace kestrava
