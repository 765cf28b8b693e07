#include <csignal>
#include <cstring>
#include <iterator>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

#include "print/interruption.h"
#include "print/terminal_posix.h"

namespace kestrava {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: set before the flags that make the handler look at them.
volatile std::sig_atomic_t terminal_fd = -1;
termios terminal_saved{};
volatile std::sig_atomic_t terminal_settings_changed = 0;
volatile std::sig_atomic_t terminal_exclusive = 0;
const char* volatile armed_message = nullptr;
volatile std::size_t armed_size = 0;
volatile std::sig_atomic_t armed_status = 0;
struct sigaction previous[std::size(kSignals)];

// Only calls that are safe in a signal handler: the pass may be anywhere, inside a write or
// waiting for input.
void OnSignal(int signal) {
  const int fd = terminal_fd;
  if (fd >= 0) {
    // Bytes still queued would otherwise go on printing after the pass has said it stopped.
    tcflush(fd, TCOFLUSH);
    if (terminal_exclusive) ::ioctl(fd, TIOCNXCL);
    if (terminal_settings_changed) tcsetattr(fd, TCSANOW, &terminal_saved);
  }
  if (const char* message = armed_message) {
    const ssize_t ignored = ::write(STDERR_FILENO, message, armed_size);
    static_cast<void>(ignored);
    _exit(armed_status);
  }
  // Not armed: end as the signal always ends a program, once the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RememberTerminal(int fd, const termios& saved, bool settings_changed, bool exclusive) {
  terminal_fd = -1;
  terminal_saved = saved;
  terminal_settings_changed = settings_changed;
  terminal_exclusive = exclusive;
  terminal_fd = fd;
}

void ForgetTerminal() { terminal_fd = -1; }

InterruptedPassExit::InterruptedPassExit() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

InterruptedPassExit::~InterruptedPassExit() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
  armed_message = nullptr;
}

void InterruptedPassExit::Arm(std::string message, int status) {
  armed_message = nullptr;
  message_ = std::move(message);
  armed_size = message_.size();
  armed_status = status;
  armed_message = message_.c_str();
}

}  // namespace kestrava
