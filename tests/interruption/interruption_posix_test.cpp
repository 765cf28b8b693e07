#include "interruption/interruption.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/cups_server.h"
#include "support/fixture.h"
#include "support/program.h"
#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"

extern char** environ;

namespace kestrava {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct SignalCase : testing::NamedRow<SignalCase> {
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
  // Its first byte shows it is printing, past the open, with its signals in hand.
  ASSERT_TRUE(pty.WaitForOutput(10000)) << "the pass sent nothing";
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

// The system calls in which a program waits for a connection; it makes none before.
#ifdef SYS_poll
constexpr std::initializer_list<long> kPolling = {SYS_poll, SYS_ppoll};
#else
constexpr std::initializer_list<long> kPolling = {SYS_ppoll};
#endif

// Reads a pipe whose writer is there or gone, up to its end or for at most 10 s.
std::string ReadPipe(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string got;
  char chunk[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got;
}

class WaitingPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    testing::WriteFile(receipt_, "one\ntwo\n");
  }
  TempDir dir_;
  std::string fifo_ = (dir_ / "printer").string();
  std::string receipt_ = (dir_ / "receipt.txt").string();
};

// Under nohup the parent asked for SIGHUP to be ignored: the pass goes on waiting for its
// reader and prints once one comes.
TEST_F(WaitingPassTest, AHangUpTheParentIgnoredLeavesThePassWaiting) {
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", fifo_, receipt_}, {},
                                  [] { std::signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(program.AwaitWaitChannel("wait_for_partner"))
      << "the pass never waited for its reader";
  ASSERT_EQ(::kill(program.pid(), SIGHUP), 0);
  EXPECT_EQ(ReadPipe(fifo_), "\x1B\x31\x02one\rtwo\r");
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Err();
}

TEST_F(WaitingPassTest, AnInterruptWhileWaitingForAReaderSaysNothingWasSent) {
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", fifo_, receipt_});
  ASSERT_TRUE(program.AwaitWaitChannel("wait_for_partner"))
      << "the pass never waited for its reader";
  ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Err(), "温馨提示: 打印机端口连接错误.\nkestrava-print: " + fifo_ +
                               ": interrupted before the port was open; nothing was sent\n");
}

// A pipe named as the input whose writer stalls: the pass waits for its next line, and a signal
// ends that wait as it ends a wait for standard input.
TEST_F(WaitingPassTest, AnInterruptWhileANamedInputStallsSaysTheReceiptIsIncomplete) {
  const std::string input = (dir_ / "input").string();
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  const std::string port = (dir_ / "out.prn").string();
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", port, input});
  const int writer = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // More than the pass reads before it opens the port, then nothing more for now.
  const std::string lines(100 * 1024, 'a');
  std::string text;
  for (std::size_t at = 0; at < lines.size(); at += 100) text += lines.substr(at, 99) + "\n";
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(testing::AwaitTrue([&] { return ReadFile(port).size() > 60000; }))
      << "the pass never printed the lines it had";
  ASSERT_TRUE(program.AwaitWaitChannel("pipe_read")) << "the pass never waited for more input";
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  const int status = program.Wait(10000);
  ::close(writer);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Err(), "温馨提示: 打印机端口写入错误.\nkestrava-print: " + port +
                               ": interrupted; the receipt is incomplete\n");
}

// A listener whose queue of connections is full: a new connection waits for an answer to its
// first packet that never comes, as with a printer that is switched off.
class FullListener {
 public:
  FullListener() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listening_, 0) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    // Fills the queue until a connection is no longer taken at once.
    for (int i = 0; i < 8; ++i) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      clients_.push_back(client);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), size);
      pollfd done{client, POLLOUT, 0};
      if (::poll(&done, 1, 200) == 0) {
        port_ = ntohs(address.sin_port);
        return;
      }
    }
  }
  ~FullListener() {
    for (int client : clients_) ::close(client);
    ::close(listening_);
  }
  int port() const { return port_; }

 private:
  int listening_ = -1;
  std::vector<int> clients_;
  int port_ = 0;
};

TEST_F(WaitingPassTest, AnInterruptWhileConnectingSaysNothingWasSent) {
  FullListener printer;
  if (printer.port() == 0) KESTRAVA_FIXTURE_MISSING("the listener's queue never filled");
  const std::string port = "tcp://127.0.0.1:" + std::to_string(printer.port());
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", port, receipt_});
  ASSERT_TRUE(program.AwaitSystemCall(kPolling)) << "the pass never waited for the connection";
  ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Err(), "温馨提示: 打印机端口连接错误.\nkestrava-print: " + port +
                               ": interrupted before the port was open; nothing was sent\n");
}

// A queue's job that a signal stops is cancelled on the scheduler: no part of it prints, and
// nothing is left waiting there.
class InterruptedQueuePassTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  static void SetUpTestSuite() { server_ = new testing::CupsServer({{"receipts"}}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ok()) KESTRAVA_FIXTURE_MISSING(server_->problem());
    // Each row starts with no job left over from the one before, and writes into a pipe whose
    // reader may be gone without being killed by it.
    server_->CancelAllJobs();
    ASSERT_TRUE(testing::AwaitTrue([] { return server_->UnfinishedJobs().empty(); }))
        << server_->UnfinishedJobs();
    previous_sigpipe_ = std::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    server_->Resume();
    std::signal(SIGPIPE, previous_sigpipe_);
  }
  static testing::CupsServer* server_;
  void (*previous_sigpipe_)(int) = SIG_DFL;
};

testing::CupsServer* InterruptedQueuePassTest::server_ = nullptr;

TEST_P(InterruptedQueuePassTest, CancelsTheJobWhileTheInputStalls) {
  TempDir dir;
  const std::string input = (dir / "input").string();
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  const std::string port = "printer:receipts@" + server_->address();
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", port}, input);
  // More than the pass reads before it opens the port, then nothing more for now.
  const int writer = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines(200 * 1024, 'a');
  std::string text;
  for (std::size_t at = 0; at < lines.size(); at += 100) text += lines.substr(at, 99) + "\n";
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(testing::AwaitTrue([] { return !server_->UnfinishedJobs().empty(); }))
      << "the job never reached the scheduler";
  ASSERT_EQ(::kill(program.pid(), GetParam().signal), 0);
  const int status = program.Wait(20000);
  ::close(writer);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Err(), "温馨提示: 打印机端口写入错误.\nkestrava-print: " + port +
                               ": interrupted; the receipt is incomplete\n");
  EXPECT_TRUE(testing::AwaitTrue([] { return server_->UnfinishedJobs().empty(); }, 5000))
      << server_->UnfinishedJobs();
  EXPECT_EQ(server_->Printed("receipts", 500), "<missing>");
}

// The scheduler stops taking the job's bytes, so the pass waits inside the spooler's library.
TEST_P(InterruptedQueuePassTest, CancelsTheJobWhileTheSchedulerHangs) {
  TempDir dir;
  std::string receipt;
  for (int i = 0; i < 200000; ++i) receipt += std::string(99, 'b') + "\n";
  testing::WriteFile(dir / "long.txt", receipt);
  const std::string port = "printer:receipts@" + server_->address();
  testing::RunningProgram program(
      {KESTRAVA_PRINT_PROGRAM, "--port", port, (dir / "long.txt").string()});
  ASSERT_TRUE(testing::AwaitTrue([] { return !server_->UnfinishedJobs().empty(); }))
      << "the job never reached the scheduler";
  server_->Pause();
  ASSERT_TRUE(program.AwaitStuck()) << "the pass never waited for the scheduler";
  ASSERT_EQ(::kill(program.pid(), GetParam().signal), 0);
  // The pass cancels the job once the scheduler answers again.
  server_->Resume();
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(program.Err(), "温馨提示: 打印机端口写入错误.\nkestrava-print: " + port +
                               ": interrupted; the receipt is incomplete\n");
  EXPECT_TRUE(testing::AwaitTrue([] { return server_->UnfinishedJobs().empty(); }, 5000))
      << server_->UnfinishedJobs();
  EXPECT_EQ(server_->Printed("receipts", 500), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedQueuePassTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         testing::RowName());

// Runs `body` in a child process and returns how the child ended, as waitpid tells it.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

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

// A signal that comes just before the pass enters a blocking call must still end that call: here
// the whole signal is handled before the read starts, on a pipe that never has anything to read.
TEST(PassInterruptionTest, ABlockingCallEnteredAfterTheSignalIsCutShortToo) {
  const pid_t child = fork();
  if (child == 0) {
    PassInterruption interruption;
    interruption.Arm();
    std::raise(SIGTERM);
    int ends[2];
    if (::pipe(ends) != 0) _exit(20);
    char byte;
    const ssize_t got = ::read(ends[0], &byte, 1);
    _exit(got < 0 && errno == EINTR && PassInterrupted() ? 0 : 21);
  }
  int status = 0;
  const bool ended =
      testing::AwaitTrue([&] { return waitpid(child, &status, WNOHANG) == child; }, 5000);
  if (!ended) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the read was never cut short";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under nohup, or as a script's background job, the parent asked for the signal to be ignored.
TEST(PassInterruptionTest, KeepsASignalTheParentIgnoredIgnored) {
  const int status = InChild([] {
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
    return own_handler_ran ? 0 : 13;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PassInterruptionTest, PutsBackTheHandlersItFound) {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  { PassInterruption interruption; }
  struct sigaction after {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace kestrava
