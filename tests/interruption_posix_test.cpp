/*
 * Signals the real print program while it is blocked writing to a pseudo-terminal, and drives
 * PassInterruption directly inside forked children. A child's only report is its wait status:
 * death by a signal shows the default action took place, exit 0 that every check held, and each
 * other code names the check that failed. Forking keeps raised signals and changed handlers out of
 * the test runner.
 */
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"

// POSIX leaves this declaration to the program; it is passed on so the spawned program runs in the
// test's own environment.
extern char** environ;

namespace kestrava {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct SignalCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and shows the row's name instead of its raw
  // bytes.
  friend void PrintTo(const SignalCase& row, std::ostream* os) { *os << row.name; }
  int signal;
};

class InterruptedPassTest : public ::testing::TestWithParam<SignalCase> {};

// The real program, blocked on a terminal whose printer takes no more bytes, is sent a signal.
TEST_P(InterruptedPassTest, GivesTheTerminalBackAndSaysTheReceiptIsIncomplete) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  // Opened before the program starts, because opening a terminal in exclusive mode fails with
  // EBUSY for ordinary users. O_NOCTTY keeps it from becoming the test's controlling terminal, and
  // O_CLOEXEC keeps this descriptor out of the child.
  const int held = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(held, &before), 0);

  TempDir dir;
  // Far more than the terminal holds while nobody reads its other side.
  std::string receipt;
  // 1000 lines of 201 bytes make 201,000 bytes.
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
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn has
  // returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The pass has the terminal once it is raw; then it fills it and waits.
  termios during{};
  // Polls for about 5 s at most: 500 tries, 10 ms apart.
  for (int i = 0; i < 500 && tcgetattr(held, &during) == 0 && (during.c_lflag & ICANON) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(during.c_lflag & ICANON, 0u) << "the pass never set the terminal up";
  // Raw mode only shows that the setup is done; the pause gives the writes time to fill the
  // terminal and block.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(child, GetParam().signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  // A normal exit means the signal was caught, so the program had the chance to restore the
  // terminal and report.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(errors), "温馨提示: 打印机端口写入错误.\nkestrava-print: " + pty.slave_name() +
                                  ": interrupted; the receipt is incomplete\n");
  termios after{};
  ASSERT_EQ(tcgetattr(held, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // Starts at -1 so that only a value the ioctl wrote can pass as 0.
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

// Runs `body` in a child process and returns how the child ended, as waitpid tells it.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which could otherwise
  // print pending output twice.
  if (child == 0) _exit(body());
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

// A type a signal handler may write; a forked child sets its own copy, so the parent's stays 0.
volatile std::sig_atomic_t own_handler_ran = 0;
void OwnHandler(int) { own_handler_ran = 1; }

// Before a port is open there is nothing to give back, and a signal ends the program as usual.
TEST(PassInterruptionTest, LeavesTheSignalsTheirUsualEffectUntilArmed) {
  const int status = InChild([] {
    PassInterruption interruption;
    std::raise(SIGTERM);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(PassInterruptionTest, OnceArmedRecordsTheSignalForThePassToNotice) {
  const int status = InChild([] {
    PassInterruption interruption;
    if (PassInterrupted()) return 10;
    interruption.Arm();
    std::raise(SIGHUP);
    return PassInterrupted() && *PassInterruptedFlag() != 0 ? 0 : 11;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under nohup, or as a script's background job, the parent asked for the signal to be ignored.
TEST(PassInterruptionTest, KeepsASignalTheParentIgnoredIgnored) {
  const int status = InChild([] {
    // Set before the constructor runs, so that it finds the signal ignored; the raises then test
    // both sides of Arm.
    std::signal(SIGHUP, SIG_IGN);
    PassInterruption interruption;
    std::raise(SIGHUP);
    interruption.Arm();
    std::raise(SIGHUP);
    return PassInterrupted() ? 12 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PassInterruptionTest, HandsAnUnarmedSignalToTheHandlerItFound) {
  const int status = InChild([] {
    std::signal(SIGTERM, OwnHandler);
    PassInterruption interruption;
    std::raise(SIGTERM);
    // Reached only if the raise did not kill the child; 13 means the signal was swallowed without
    // reaching OwnHandler.
    return own_handler_ran ? 0 : 13;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PassInterruptionTest, PutsBackTheHandlersItFound) {
  struct sigaction before {};
  // With a null new action, sigaction only reads the current one. The object's scope closes before
  // the second read, so its destructor has run by then.
  sigaction(SIGHUP, nullptr, &before);
  { PassInterruption interruption; }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace kestrava
