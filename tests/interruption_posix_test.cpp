#include "print/interruption.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"

extern char** environ;

namespace kestrava {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct SignalCase {
  const char* name;
  friend void PrintTo(const SignalCase& row, std::ostream* os) { *os << row.name; }
  int signal;
};

class InterruptedPassTest : public ::testing::TestWithParam<SignalCase> {};

// The real program, blocked on a terminal whose printer takes no more bytes, is sent a signal.
TEST_P(InterruptedPassTest, GivesTheTerminalBackAndSaysTheReceiptIsIncomplete) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  const int held = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(held, &before), 0);

  TempDir dir;
  // Far more than the terminal holds while nobody reads its other side.
  std::string receipt;
  for (int i = 0; i < 1000; ++i) receipt += std::string(200, 'a') + "\n";
  testing::WriteFile(dir / "long.txt", receipt);
  const std::string errors = (dir / "errors.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {KESTRAVA_PRINT_PROGRAM, "--port", pty.slave_name(),
                                   (dir / "long.txt").string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The pass has the terminal once it is raw; then it fills it and waits.
  termios during{};
  for (int i = 0; i < 500 && tcgetattr(held, &during) == 0 && (during.c_lflag & ICANON) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(during.c_lflag & ICANON, 0u) << "the pass never set the terminal up";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(child, GetParam().signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(errors), "温馨提示: 打印机端口写入错误.\nkestrava-print: " + pty.slave_name() +
                                  ": interrupted; the receipt is incomplete\n");
  termios after{};
  ASSERT_EQ(tcgetattr(held, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  int exclusive = -1;
  ASSERT_EQ(::ioctl(held, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPassTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         testing::RowName());

// Before a port is open there is nothing to give back, and a signal ends the program as usual.
TEST(InterruptedPassExitTest, LeavesTheSignalsTheirUsualEffectUntilArmed) {
  const pid_t child = fork();
  if (child == 0) {
    InterruptedPassExit exit_on_signal;
    std::raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(InterruptedPassExitTest, PutsBackTheHandlersItFound) {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  { InterruptedPassExit exit_on_signal; }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace kestrava
