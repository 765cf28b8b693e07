#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "system/unique_fd_posix.h"

extern char** environ;

namespace kestrava::testing {

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::string& input,
                               const std::function<void()>& in_child) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string out = (dir_ / "out").string();
  const std::string err = (dir_ / "err").string();
  const std::string in = input.empty() ? std::string("/dev/null") : input;
  pid_ = fork();
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a program with threads.
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (in_child) in_child();
    ::execve(argv[0], argv.data(), environ);
    _exit(127);
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

bool RunningProgram::AwaitSystemCall(std::initializer_list<long> calls, int wait_ms) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  return AwaitTrue(
      [&] {
        std::ifstream syscall(path);
        std::string line;
        std::getline(syscall, line);
        for (long call : calls) {
          if (line.starts_with(std::to_string(call) + " ")) return true;
        }
        return false;
      },
      wait_ms);
}

bool RunningProgram::AwaitStuck(int wait_ms) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/io";
  const auto written = [&path] {
    std::ifstream io(path);
    for (std::string field; io >> field;) {
      std::string value;
      io >> value;
      if (field == "wchar:") return value;
    }
    return std::string();
  };
  std::string last = written();
  auto since = std::chrono::steady_clock::now();
  return AwaitTrue(
      [&] {
        const std::string now = written();
        // A program that has ended is not stuck.
        if (now.empty()) return false;
        if (now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
      },
      wait_ms);
}

namespace {

// Waits up to `wait_ms` for the child to end and reaps it into `status`; true once it has.
bool AwaitEnd(pid_t pid, int& status, int wait_ms) {
  const auto reaped = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  // The process's descriptor turns readable when it ends: no polling, and no moment lost. A
  // kernel without process descriptors is polled instead.
  const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return AwaitTrue(reaped, wait_ms);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pollfd ended{process.get(), POLLIN, 0};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) return ready > 0 && reaped();
  }
}

}  // namespace

int RunningProgram::Wait(int wait_ms) {
  if (!waited_ && pid_ > 0) {
    const bool ended = AwaitEnd(pid_, status_, wait_ms);
    if (!ended) {
      ::kill(pid_, SIGKILL);
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
    }
    waited_ = true;
  }
  return status_;
}

bool RunningProgram::AwaitWaitChannel(const std::string& where, int wait_ms) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/wchan";
  return AwaitTrue(
      [&] {
        std::ifstream channel(path);
        std::string name;
        std::getline(channel, name);
        // Kernels name some waits with a prefix of their own: anon_pipe_read for pipe_read.
        return name.ends_with(where);
      },
      wait_ms);
}

bool AwaitTrue(const std::function<bool()>& done, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // Some conditions start a program to ask (a spooler's job list): looking every 5 ms for seconds
  // kept a core busy while the other tests waited for it.
  auto pause = std::chrono::milliseconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kestrava::testing
