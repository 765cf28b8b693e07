#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "status/port_status.h"
#include "status/port_status_posix.h"
#include "support/cups_server.h"
#include "support/fixture.h"
#include "support/listener.h"
#include "support/print_job_fixture.h"
#include "support/program.h"
#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

}  // namespace

void PrintTo(const PortListing& port, std::ostream* os) {
  *os << port.name << "\t" << port.description;
}

namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A machine's /dev and /sys in a folder: what the kernel shows of a parallel port, a USB printer,
// two serial ports of which one has a UART, and a USB serial adapter. Each device is a link to a
// character device of this machine's, since only such a device is listed; a plain file with a
// device's name, and a number no device has, are not.
TEST(ListDevicesUnderTest, NamesEachDeviceAsThePortBoxTakesItAndSaysWhatItIs) {
  TempDir root;
  for (const char* device :
       {"dev/lp0", "dev/usb/lp0", "dev/ttyS0", "dev/ttyS1", "dev/ttyS12", "dev/ttyUSB0", "dev/tty0",
        "dev/lpx", "dev/lp99999999999", "dev/lp-1", "dev/lp", "dev/lp1a", "dev/ttyS+2"}) {
    fs::create_directories((root / device).parent_path());
    fs::create_symlink("/dev/null", root / device);
  }
  WriteFile(root / "dev/ttyUSB1", "");
  WriteFile(root / "dev/lp1", "");
  fs::create_directories(root / "sys/class/usbmisc/lp0/device");
  WriteFile(root / "sys/class/usbmisc/lp0/device/ieee1284_id",
            "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;\n");
  fs::create_directories(root / "sys/class/tty/ttyS0");
  WriteFile(root / "sys/class/tty/ttyS0/type", "4\n");
  fs::create_directories(root / "sys/class/tty/ttyS1");
  WriteFile(root / "sys/class/tty/ttyS1/type", "0\n");
  fs::create_directories(root / "sys/class/tty/ttyS12");
  WriteFile(root / "sys/class/tty/ttyS12/type", "4\n");
  // The adapter's tty sits on an interface of the USB device, which has the product name.
  const fs::path usb = root / "sys/devices/usb1/1-1";
  fs::create_directories(usb / "1-1:1.0/ttyUSB0");
  WriteFile(usb / "product", "CP2102 USB to UART Bridge Controller\n");
  fs::create_directories(root / "sys/class/tty/ttyUSB0");
  fs::create_directory_symlink(usb / "1-1:1.0", root / "sys/class/tty/ttyUSB0/device");

  EXPECT_EQ(ListDevicesUnder(root.path()),
            (std::vector<PortListing>{
                {"LPT1", "parallel port /dev/lp0"},
                {"/dev/usb/lp0", "USB printer EPSON TM-T20II"},
                {"COM1", "serial port /dev/ttyS0"},
                {"/dev/ttyS12", "serial port /dev/ttyS12"},
                {"/dev/ttyUSB0", "USB serial adapter CP2102 USB to UART Bridge Controller"}}));
}

TEST(ListDevicesUnderTest, FindsNothingOnAMachineWithoutPrinterPorts) {
  TempDir root;
  fs::create_directories(root / "dev");
  EXPECT_TRUE(ListDevicesUnder(root.path()).empty());
}

class AskPortStatusTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(AskPortStatusTest, AFileThatWouldBeCreatedIsReadyAndIsNotCreated) {
  const std::string path = (dir_ / "new.prn").string();
  EXPECT_EQ(AskPortStatus(path).state, PortState::kReady);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(AskPortStatusTest, AFileThatWouldBeEmptiedIsReadyAndKeepsItsBytes) {
  WriteFile(dir_ / "old.prn", "an earlier receipt");
  const fs::file_time_type before = fs::last_write_time(dir_ / "old.prn");
  EXPECT_EQ(AskPortStatus((dir_ / "old.prn").string()).state, PortState::kReady);
  EXPECT_EQ(ReadFile(dir_ / "old.prn"), "an earlier receipt");
  EXPECT_EQ(fs::last_write_time(dir_ / "old.prn"), before);
}

TEST_F(AskPortStatusTest, WhatCannotBePrintedIntoIsUnreachable) {
  for (const std::string& name :
       {(dir_ / "no/such/folder.prn").string(), dir_.path().string(),
        std::string("/dev/kestrava-test-no-such-adapter"), std::string("")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AskPortStatus(name).state, PortState::kUnreachable);
  }
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  EXPECT_FALSE(fs::exists("/dev/kestrava-test-no-such-adapter"));
}

TEST_F(AskPortStatusTest, ATerminalWithoutModemLinesIsReadyButCannotTell) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  const PortStatus status = AskPortStatus(pty.slave_name());
  EXPECT_EQ(status.state, PortState::kReady);
  EXPECT_NE(status.detail.find("cannot tell"), std::string::npos) << status.detail;
  EXPECT_EQ(pty.ReadAvailable(), "");
}

TEST_F(AskPortStatusTest, ATerminalThatAPassHoldsIsBusyAtOnce) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  PortStatus status;
  std::chrono::steady_clock::duration took{};
  testing::WhileAPassHolds(pty.slave_name(), [&] {
    const auto start = std::chrono::steady_clock::now();
    status = AskPortStatus(pty.slave_name());
    took = std::chrono::steady_clock::now() - start;
  });
  EXPECT_EQ(status.state, PortState::kBusy) << status.detail;
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST_F(AskPortStatusTest, APrinterOnTheNetworkThatAcceptsIsReadyAndGetsNothing) {
  testing::Listener printer(testing::Listener::Behaviour::kReadAllThenClose);
  ASSERT_TRUE(printer.ok());
  const PortStatus status = AskPortStatus("tcp://127.0.0.1:" + std::to_string(printer.port()));
  EXPECT_EQ(status.state, PortState::kReady) << status.detail;
  EXPECT_EQ(printer.Received(), "");
}

TEST_F(AskPortStatusTest, ARefusedConnectionIsUnreachable) {
  const std::string port = "tcp://127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  EXPECT_EQ(AskPortStatus(port),
            (PortStatus{PortState::kUnreachable, port + ": connection refused"}));
}

// One private scheduler with a queue in each state a spooler reports.
class QueueStatusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing::CupsServer({{"receipts"},
                                       {"closed", false},
                                       {"paused", true, false},
                                       {"empty", true, false, "media-empty-error"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ok()) KESTRAVA_FIXTURE_MISSING(server_->problem());
  }
  static testing::CupsServer* server_;
};

testing::CupsServer* QueueStatusTest::server_ = nullptr;

TEST_F(QueueStatusTest, AsksTheSpoolerForEachQueuesState) {
  const std::vector<std::pair<std::string, PortState>> queues = {
      {"receipts", PortState::kReady},
      {"closed", PortState::kRejecting},
      {"paused", PortState::kStopped},
      {"empty", PortState::kPaperOut},
      {"nowhere", PortState::kUnreachable}};
  for (const auto& [queue, state] : queues) {
    const PortStatus status = AskPortStatus("printer:" + queue + "@" + server_->address());
    EXPECT_EQ(status.state, state) << queue << ": " << status.detail;
  }
}

TEST_F(QueueStatusTest, ASpoolerThatIsDownIsUnreachable) {
  const std::string down = "127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  EXPECT_EQ(AskPortStatus("printer:receipts@" + down).state, PortState::kUnreachable);
}

TEST_F(QueueStatusTest, ListsEveryQueueWithItsStateAndTheDefault) {
  ::setenv("CUPS_SERVER", server_->address().c_str(), 1);
  const PortList list = ListPorts();
  const std::vector<PortListing>& ports = list.ports;
  const std::string& problem = list.queues_unlisted;
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(problem, "");
  std::vector<PortListing> queues;
  for (const PortListing& port : ports) {
    if (port.name.starts_with("printer:")) queues.push_back(port);
  }
  ASSERT_EQ(queues.size(), 4u);
  std::sort(queues.begin(), queues.end(),
            [](const PortListing& a, const PortListing& b) { return a.name < b.name; });
  EXPECT_EQ(queues[0].name, "printer:closed");
  EXPECT_TRUE(queues[0].description.starts_with("print queue, rejecting")) << queues[0].description;
  EXPECT_TRUE(queues[1].description.starts_with("print queue, paper-out")) << queues[1].description;
  EXPECT_TRUE(queues[2].description.starts_with("print queue, stopped")) << queues[2].description;
  EXPECT_EQ(queues[3].name, "printer:receipts");
  EXPECT_TRUE(queues[3].description.starts_with("print queue, ready")) << queues[3].description;
  EXPECT_TRUE(queues[3].description.ends_with("; the default queue (printer:)"))
      << queues[3].description;
}

// The real program with CUPS_SERVER naming the test's scheduler; returns its exit status.
int RunWithServer(testing::RunningProgram& program) {
  const int status = program.Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> WithServer(const testing::CupsServer& server,
                                    std::vector<std::string> args) {
  args.insert(args.begin(),
              {"/usr/bin/env", "CUPS_SERVER=" + server.address(), KESTRAVA_PRINT_PROGRAM});
  return args;
}

// A queue may hold an @ in its name, which a port name would read as the server's: it is listed
// with its @ as %40, and that name reaches that queue, for --status and a pass alike.
TEST(QueueNameTest, AQueueWithAnAtIsListedAsItIsReadAndPrintedOn) {
  const std::string queue = "front@127.0.0.1:18631";
  testing::CupsServer server({{"receipts"}, {queue}, {"50%off"}});
  if (!server.ok()) KESTRAVA_FIXTURE_MISSING(server.problem());
  testing::RunningProgram list(WithServer(server, {"--list-ports"}));
  EXPECT_EQ(RunWithServer(list), 0);
  const std::string listed = list.Out();
  EXPECT_NE(listed.find("\nprinter:front%40127.0.0.1:18631\tprint queue, ready"), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("\nprinter:50%25off\tprint queue, ready"), std::string::npos) << listed;

  testing::RunningProgram status(
      WithServer(server, {"--status", "--port", "printer:front%40127.0.0.1:18631"}));
  EXPECT_EQ(RunWithServer(status), 0) << status.Out();
  EXPECT_EQ(status.Out(), "printer:front%40127.0.0.1:18631\tready\tthe spooler answers for queue " +
                              queue + ": the queue is idle and accepts jobs\n");

  TempDir dir;
  WriteFile(dir / "r.txt", "a\n");
  testing::RunningProgram pass(
      WithServer(server, {"--port", "printer:front%40127.0.0.1:18631", (dir / "r.txt").string()}));
  EXPECT_EQ(RunWithServer(pass), 0) << pass.Err();
  EXPECT_EQ(server.Printed(queue),
            "\x1B"
            "1\x02"
            "a\r");
  // A % that spells nothing stays as it is.
  testing::RunningProgram plain(
      WithServer(server, {"--port", "printer:50%off", (dir / "r.txt").string()}));
  EXPECT_EQ(RunWithServer(plain), 0) << plain.Err();
  EXPECT_EQ(server.Printed("50%off"),
            "\x1B"
            "1\x02"
            "a\r");
}

// A queue whose printer cannot be reached still takes jobs, and says so only in the print
// system's own words: it is not ready, and those words say why.
TEST(QueueDeviceTest, AQueueWhosePrinterCannotBeReachedIsNotReady) {
  const std::string far = "socket://127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  testing::CupsServer server({{"far", true, true, "", far}});
  if (!server.ok()) KESTRAVA_FIXTURE_MISSING(server.problem());
  TempDir dir;
  WriteFile(dir / "r.txt", "a\n");
  testing::RunningProgram pass(
      WithServer(server, {"--port", "printer:far", (dir / "r.txt").string()}));
  ASSERT_EQ(RunWithServer(pass), 0) << pass.Err();
  // The scheduler tells once its backend has tried the printer.
  std::string said;
  EXPECT_TRUE(testing::AwaitTrue(
      [&] {
        testing::RunningProgram status(WithServer(server, {"--status", "--port", "printer:"}));
        const int code = RunWithServer(status);
        said = status.Out();
        return code == 1;
      },
      20000))
      << said;
  EXPECT_EQ(said,
            "printer:\toffline\tthe spooler answers for its default queue far: the queue's "
            "printer cannot be reached: The printer may not exist or is unavailable at this "
            "time.\n");
  testing::RunningProgram list(WithServer(server, {"--list-ports"}));
  EXPECT_EQ(RunWithServer(list), 0);
  EXPECT_NE(list.Out().find("printer:far\tprint queue, offline: the queue's printer cannot be "
                            "reached: The printer may not exist"),
            std::string::npos)
      << list.Out();
  server.CancelAllJobs();
}

// A name server on a loopback address of its own that takes every question and never answers.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ::inet_pton(AF_INET, kAddress, &address.sin_addr);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  static constexpr const char* kAddress = "127.0.0.77";

 private:
  int fd_ = -1;
};

// The print server's name goes to a name server that never answers: --status still answers
// within its limit, where the resolver alone would wait for all its tries.
TEST(StatusTimeLimitTest, AServerNameThatNeverResolvesIsAnsweredWithinTheLimit) {
  if (geteuid() != 0) KESTRAVA_FIXTURE_MISSING("a name server on port 53 needs root");
  SilentNameServer names;
  if (!names.ok()) KESTRAVA_FIXTURE_MISSING("cannot listen on 127.0.0.77:53");
  TempDir dir;
  const std::string resolver = (dir / "resolv.conf").string();
  WriteFile(resolver,
            std::string("nameserver ") + SilentNameServer::kAddress + "\noptions timeout:5\n");
  const std::string port = "printer:q@kestrava-test-print-server.example";
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  const auto start = std::chrono::steady_clock::now();
  // Only this child sees the silent name server, in a mount namespace of its own; it asks as
  // --status does, with a short limit, and says the answer through the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolver.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      _exit(125);
    }
    const PortStatus status = AskPortStatus(port, std::chrono::milliseconds(300));
    const std::string said = std::string(StateName(status.state)) + "\t" + status.detail;
    _exit(::write(answer[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                            : 1);
  }
  ::close(answer[1]);
  std::string said;
  char chunk[256];
  for (ssize_t got; (got = ::read(answer[0], chunk, sizeof chunk)) > 0;) said.append(chunk, got);
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 125) KESTRAVA_FIXTURE_MISSING("no mount namespace of its own here");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(said,
            "unreachable\tcannot reach the print server kestrava-test-print-server.example: the "
            "name lookup of kestrava-test-print-server.example timed out");
  // The resolver alone would wait for all its tries, 5 s each.
  EXPECT_LT(took, std::chrono::seconds(3));
}

// A link-local address is on every interface at once, so it is reached only through the one
// named after it: without one, the real program says so, for a pass and for --status, rather than
// the system's "Invalid argument".
TEST(LinkLocalTest, AnAddressWithoutItsInterfaceIsToldToNameIt) {
  const std::string port = "tcp://[fe80::1]:9100";
  TempDir dir;
  WriteFile(dir / "r.txt", "a\n");
  const std::string said =
      "the link-local address fe80::1 needs its interface, as in [fe80::1%eth0]";
  testing::RunningProgram pass({KESTRAVA_PRINT_PROGRAM, "--port", port, (dir / "r.txt").string()});
  const int pass_status = pass.Wait();
  ASSERT_TRUE(WIFEXITED(pass_status)) << pass_status;
  EXPECT_EQ(WEXITSTATUS(pass_status), 1);
  EXPECT_EQ(pass.Err(),
            "温馨提示: 打印机端口连接错误.\nkestrava-print: " + port + ": " + said + "\n");
  testing::RunningProgram status({KESTRAVA_PRINT_PROGRAM, "--status", "--port", port});
  const int status_status = status.Wait();
  ASSERT_TRUE(WIFEXITED(status_status)) << status_status;
  EXPECT_EQ(WEXITSTATUS(status_status), 1);
  EXPECT_EQ(status.Out(), port + "\tunreachable\t" + port + ": " + said + "\n");
}

// Named with its interface, a link-local address is reached: here one of this machine's own,
// with a listener on it.
TEST(LinkLocalTest, AnAddressWithItsInterfaceIsReached) {
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(::getifaddrs(&interfaces), 0);
  sockaddr_in6 address{};
  std::string interface;
  for (const ifaddrs* at = interfaces; at && interface.empty(); at = at->ifa_next) {
    if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET6) continue;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(at->ifa_addr);
    if (!IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;
    address = *v6;
    interface = at->ifa_name;
  }
  ::freeifaddrs(interfaces);
  if (interface.empty())
    KESTRAVA_FIXTURE_MISSING("no interface of this machine has a link-local address");
  const int listening = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  address.sin6_port = 0;
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
  char host[INET6_ADDRSTRLEN] = {};
  ASSERT_NE(::inet_ntop(AF_INET6, &address.sin6_addr, host, sizeof host), nullptr);
  const std::string port = "tcp://[" + std::string(host) + "%" + interface +
                           "]:" + std::to_string(ntohs(address.sin6_port));
  testing::RunningProgram status({KESTRAVA_PRINT_PROGRAM, "--status", "--port", port});
  const int status_status = status.Wait();
  ::close(listening);
  ASSERT_TRUE(WIFEXITED(status_status)) << status_status;
  EXPECT_EQ(WEXITSTATUS(status_status), 0) << status.Out();
  EXPECT_TRUE(status.Out().starts_with(port + "\tready\t")) << status.Out();
}

}  // namespace
}  // namespace kestrava
