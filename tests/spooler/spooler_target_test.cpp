/*
 * Runs print passes and status questions against print servers and checks the outcome, the notices
 * shown, the failure text and the bytes that came out. Tests on PrintQueueTest share one CUPS
 * scheduler and call Print in this process; others start a server of their own, and some run the
 * real program and read its output and exit status. Servers that are silent, dying or paused bring
 * about the failures, with short limits where a wait would otherwise be long. CUPS_SERVER belongs
 * to the whole process, so each test that sets it clears it before its checks.
 */
#include "spooler/spooler_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "print/print_job.h"
#include "status/port_status.h"
#include "support/cups_server.h"
#include "support/fixture.h"
#include "support/listener.h"
#include "support/print_job_fixture.h"
#include "support/program.h"
#include "support/recording.h"
#include "support/row_name.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::CupsServer;
using testing::Hex;
using testing::kPortError;
using testing::kWriteError;
using testing::Notice;

const std::vector<std::string> kReceipt = {"\xC0\xEF\xB3\xCC:3Km", "12.5\xD4\xAA", ""};
// The bytes kReceipt must turn into when Print gets "2" as its second argument, which shows up as
// the 02 near the start. Each line ends in 0D, so the empty third line leaves only the last 0D.
// The two letters Km go out as the single km symbol.
const std::string kSent = Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D <1> <2> <.> <5> <元> 0D 0D");

// Opens a queue as a pass does, with the limits given in place of the defaults.
PortOpener QueueOpener(const SpoolerTimeouts& timeouts) {
  // The limits are captured by value, so the opener stays usable after the caller's temporary is
  // gone. std::get throws for a name that is not a print queue, so this opener is for printer:
  // ports alone.
  return [timeouts](std::string_view name) -> OpenedPort {
    OpenedTarget opened = OpenQueueTarget(std::get<PrintQueue>(ParsePortName(name)), timeouts);
    if (!opened) return Unexpected{opened.error()};
    return PrinterPort(std::move(opened->target), opened->where);
  };
}

// The failure texts below spell this limit out as 300 ms, so a change here has to be made there
// too.
constexpr std::chrono::milliseconds kShortAnswer{300};

// One private scheduler for the whole suite: starting one takes a moment.
class PrintQueueTest : public testing::PrintJobTest {
 protected:
  static void SetUpTestSuite() {
    // The values after a name are positional: false in second place makes closed turn jobs away.
    // The bare port name printer: must lead to receipts.
    server_ = new CupsServer({{"receipts"}, {"kitchen"}, {"closed", false}, {"stalling"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ok()) KESTRAVA_FIXTURE_MISSING(server_->problem());
  }

  static CupsServer* server_;
};

CupsServer* PrintQueueTest::server_ = nullptr;

TEST_F(PrintQueueTest, PrintsARawJobOnANamedServerByteForByte) {
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:kitchen@" + server_->address()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_TRUE(notices_.empty());
  // Compared as hex, since the receipt holds control bytes and bytes that are not valid UTF-8,
  // which a failure message would not show plainly.
  EXPECT_EQ(Hex(server_->Printed("kitchen")), Hex(kSent));
  EXPECT_EQ(server_->Title("kitchen"), "Kestrava receipt");
}

TEST_F(PrintQueueTest, FindsTheServerThroughCupsServerAndTakesTheDefaultQueue) {
  ::setenv("CUPS_SERVER", server_->address().c_str(), 1);
  // The outcome is kept so that the variable can be cleared before anything is checked; left set,
  // it would steer later tests to this server.
  const PrintOutcome outcome = Print(testing::LineList(kReceipt), "2", "printer:");
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(outcome, PrintOutcome::kPrinted) << result_.failure.reason;
  EXPECT_EQ(Hex(server_->Printed("receipts")), Hex(kSent));
}

TEST_F(PrintQueueTest, AnUnknownQueueShowsTheConnectionNotice) {
  // The queue is looked up while the port opens, so a wrong name fails before there is a job and
  // gives the connection notice, not the write notice.
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:nowhere@" + server_->address()),
            PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason, "the print server has no queue \"nowhere\"");
}

TEST_F(PrintQueueTest, AServerThatIsDownShowsTheConnectionNotice) {
  const std::string down = "127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:receipts@" + down),
            PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason,
            "cannot reach the print server " + down + ": connection refused");
}

TEST_F(PrintQueueTest, AQueueThatRefusesJobsShowsTheWriteNoticeWithTheSpoolersReason) {
  // Opening succeeds because the queue exists; the refusal comes only when the job is handed in,
  // hence the write failure.
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:closed@" + server_->address()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure.reason, "Destination \"closed\" is not accepting jobs.");
  EXPECT_EQ(server_->Printed("closed", 500), "<missing>");
}

TEST_F(PrintQueueTest, AServerThatAcceptsButNeverAnswersTimesOut) {
  testing::Listener silent(testing::Listener::Behaviour::kNeverRead);
  ASSERT_TRUE(silent.ok());
  const auto start = std::chrono::steady_clock::now();
  // Only the answer limit is shortened. The silent server takes the connection, so the pass waits
  // for a reply and gives up while still opening the port.
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2",
                  "printer:receipts@127.0.0.1:" + std::to_string(silent.port()),
                  QueueOpener({kShortAnswer, kProgressTime})),
            PrintOutcome::kPortNotOpened);
  EXPECT_EQ(result_.failure.reason, "the print server did not answer within 300 ms");
  // Far inside the minutes it took before it was bounded.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(PrintQueueTest, AServerThatDiesMidJobIsTheWriteErrorWithAReasonThatSaysSo) {
  auto dying = std::make_unique<CupsServer>(std::vector<CupsServer::Queue>{{"receipts"}});
  ASSERT_TRUE(dying->ok()) << dying->problem();
  const std::string port = "printer:receipts@" + dying->address();
  testing::WatchedLines lines(kReceipt);
  // Fetching the second line, index 1, destroys the server, at a time when the port is open and
  // the first line has already been fetched.
  lines.on_fetch = [&](std::size_t index) {
    if (index == 1) dying.reset();
  };
  EXPECT_EQ(Print(lines, "2", port), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure.reason.find("successful"), std::string::npos) << result_.failure.reason;
  EXPECT_NE(result_.failure.reason, "");
}

// Returns the local ends of the open connections to a loopback port, as the kernel lists them.
std::set<std::string> ConnectionsTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::set<std::string> ends;
  char wanted[16];
  // The table writes ports as four upper-case hex digits: 631 becomes :0277.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    // "sl local_address rem_address st …"; 01 is established, 02 a connection on its way.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // A loopback connection has a row for each of its ends. Matching the remote port picks the
    // client's row, whose local end tells one connection from another. State 02 counts as well,
    // since a paused server may leave a new connection unfinished.
    if (remote.ends_with(wanted) && (state == "01" || state == "02")) ends.insert(local);
  }
  return ends;
}

// A scheduler that stops taking the job's bytes: the pass ends with the write error once no
// byte has gone for the progress limit, and the job is cancelled, not left to print in part.
TEST_F(PrintQueueTest, ASchedulerThatStopsReadingIsTheWriteErrorAndTheJobIsCancelled) {
  const std::string port = "printer:stalling@" + server_->address();
  const PortOpener open = QueueOpener({kAnswerTime, std::chrono::milliseconds(1000)});
  const int server_port = std::stoi(server_->address().substr(server_->address().find(':') + 1));
  // Once the pass opens a second connection, to cancel its job, the scheduler goes on.
  std::thread resume;
  // About 20 million bytes, 200000 lines of 99, are far more than the socket buffers take in, so
  // the pass must block once the scheduler stops reading.
  testing::WatchedLines lines(std::vector<std::string>(200000, std::string(99, 'c')));
  lines.on_fetch = [&](std::size_t index) {
    if (index != 10) return;
    server_->Pause();
    // The set job is filled here, on the printing thread, before the pass can go on, so it holds
    // only connections older than the cancel request. The new thread then looks for an end that is
    // not in it. The captured references stay valid because the test joins the thread before it
    // returns.
    resume = std::thread([&, job = ConnectionsTo(server_port)] {
      testing::AwaitTrue(
          [&] {
            const std::set<std::string> now = ConnectionsTo(server_port);
            return std::any_of(now.begin(), now.end(),
                               [&](const std::string& end) { return !job.contains(end); });
          },
          60000);
      // Reached even if no second connection shows up in time, so that the join below comes to an
      // end. The paused scheduler could not carry out the cancel request before this.
      server_->Resume();
    });
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(lines, "2", port, open), PrintOutcome::kWriteFailed);
  // Measured before the join, so the wait for the helper thread is not counted as time of the
  // pass.
  const auto took = std::chrono::steady_clock::now() - start;
  resume.join();
  server_->Resume();
  EXPECT_EQ(result_.failure.reason, "the print server took no more of the job for 1 s");
  EXPECT_LT(took, std::chrono::seconds(30));
  // The cancel takes effect only once the scheduler runs again, so the job list is polled rather
  // than read once.
  EXPECT_TRUE(testing::AwaitTrue([] { return server_->UnfinishedJobs().empty(); }, 5000))
      << server_->UnfinishedJobs();
  EXPECT_EQ(server_->Printed("stalling", 500), "<missing>");
}

TEST_F(PrintQueueTest, TheDefaultQueueIsNamedInWordsWhenItFails) {
  const std::string down = "127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  ::setenv("CUPS_SERVER", down.c_str(), 1);
  const PrintOutcome outcome = Print(testing::LineList(kReceipt), "2", "printer:");
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(outcome, PrintOutcome::kPortNotOpened);
  // The port name printer: holds no queue name, so the failure has to say in words which queue it
  // means.
  EXPECT_EQ(result_.failure.where, "the default print queue");
}

// Every question to a print server is answered within the answer limit, whatever the server
// does: here it accepts and never answers.
TEST(PrintServerQuestionTest, EveryAnswerComesWithinTheLimit) {
  testing::Listener silent(testing::Listener::Behaviour::kNeverRead);
  ASSERT_TRUE(silent.ok());
  const std::string server = "127.0.0.1:" + std::to_string(silent.port());
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  const PortList list = ListPorts(kShortAnswer);
  const std::string& problem = list.queues_unlisted;
  const auto listing_took = std::chrono::steady_clock::now() - start;
  // The clock starts anew so that each of the two questions is held to the bound by itself: 3 s
  // against a limit of 300 ms.
  start = std::chrono::steady_clock::now();
  const PortStatus status = AskPortStatus("printer:", kShortAnswer);
  const auto asking_took = std::chrono::steady_clock::now() - start;
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(problem, "the print server did not answer within 300 ms");
  EXPECT_LT(listing_took, std::chrono::seconds(3));
  EXPECT_EQ(status,
            (PortStatus{PortState::kUnreachable, "the print server did not answer within 300 ms"}));
  EXPECT_LT(asking_took, std::chrono::seconds(3));
}

// A fixed list of queues would leave the rest out without a word.
TEST(PrintServerQuestionTest, ListsEveryQueueHoweverManyThereAre) {
  testing::CupsServer server(testing::CupsServer::ManyQueues(300));
  if (!server.ok()) KESTRAVA_FIXTURE_MISSING(server.problem());
  ::setenv("CUPS_SERVER", server.address().c_str(), 1);
  const PortList list = ListPorts();
  const std::vector<PortListing>& ports = list.ports;
  const std::string& problem = list.queues_unlisted;
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(problem, "");
  // Ports of other kinds may be in the list too, so only names that begin with printer:q are
  // counted.
  const auto queues = std::count_if(ports.begin(), ports.end(), [](const PortListing& port) {
    return port.name.starts_with("printer:q");
  });
  EXPECT_EQ(queues, 300);
}

// A print server that takes the connection and then closes or resets it, before it answers:
// the real program says that the server closed it, for a pass and for --status alike, never the
// system's "Success" that libcups is left with.
struct PrintServerEndedConnectionRow : testing::NamedRow<PrintServerEndedConnectionRow> {
  testing::Listener::Behaviour server;
  bool status;
  const char* said;
};

class PrintServerEndedConnectionTest
    : public ::testing::TestWithParam<PrintServerEndedConnectionRow> {};

TEST_P(PrintServerEndedConnectionTest, SaysThePrintServerClosedIt) {
  const PrintServerEndedConnectionRow& row = GetParam();
  testing::Listener server(row.server);
  ASSERT_TRUE(server.ok());
  const std::string port = "printer:receipts@127.0.0.1:" + std::to_string(server.port());
  testing::TempDir dir;
  testing::WriteFile(dir / "r.txt", "a\n");
  testing::RunningProgram program(
      {KESTRAVA_PRINT_PROGRAM, "--port", port, row.status ? "--status" : (dir / "r.txt").string()});
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Shows that the program did get through to the listener, so the message is not about a refused
  // connection.
  EXPECT_GE(server.Accepted(), 1);
  if (row.status) {
    EXPECT_EQ(program.Out(), port + "\tunreachable\t" + row.said + "\n");
  } else {
    EXPECT_EQ(program.Err(),
              "温馨提示: 打印机端口连接错误.\nkestrava-print: " + port + ": " + row.said + "\n");
  }
}

using Behaviour = testing::Listener::Behaviour;
INSTANTIATE_TEST_SUITE_P(
    Servers, PrintServerEndedConnectionTest,
    ::testing::Values(PrintServerEndedConnectionRow{{"ClosedPass"},
                                                    Behaviour::kCloseEveryConnection,
                                                    false,
                                                    "the print server closed the connection"},
                      PrintServerEndedConnectionRow{{"ClosedStatus"},
                                                    Behaviour::kCloseEveryConnection,
                                                    true,
                                                    "the print server closed the connection"},
                      PrintServerEndedConnectionRow{{"ResetPass"},
                                                    Behaviour::kResetEveryConnection,
                                                    false,
                                                    "the print server closed the connection"},
                      PrintServerEndedConnectionRow{{"ResetStatus"},
                                                    Behaviour::kResetEveryConnection,
                                                    true,
                                                    "the print server closed the connection"}),
    testing::RowName());

// A stopped queue takes the job and holds it: the real program says so, with the job's name,
// and ends with the status that tells a script not to print the receipt again; a queue that
// prints the job says nothing and ends with 0.
TEST(HeldJobTest, AStoppedQueueHoldingTheJobIsNamedWithItsJob) {
  CupsServer server({{"receipts"}, {"stopped", true, false}});
  if (!server.ok()) KESTRAVA_FIXTURE_MISSING(server.problem());
  testing::TempDir dir;
  testing::WriteFile(dir / "r.txt", "a\n");
  const std::string stopped = "printer:stopped@" + server.address();
  testing::RunningProgram held(
      {KESTRAVA_PRINT_PROGRAM, "--port", stopped, (dir / "r.txt").string()});
  const int held_status = held.Wait();
  ASSERT_TRUE(WIFEXITED(held_status)) << held_status;
  EXPECT_EQ(WEXITSTATUS(held_status), 3) << held.Err();
  const std::string waiting = server.UnfinishedJobs();
  // The job's name is the first word: a text that starts with stopped-1 and a space gives
  // stopped-1.
  const std::string job = waiting.substr(0, waiting.find(' '));
  EXPECT_TRUE(job.starts_with("stopped-")) << waiting;
  EXPECT_EQ(held.Err(), "kestrava-print: warning: " + stopped +
                            ": the queue is stopped: the receipt waits there as job " + job +
                            " and prints only once the queue is started again\n");
  server.CancelAllJobs();

  testing::RunningProgram printed({KESTRAVA_PRINT_PROGRAM, "--port",
                                   "printer:receipts@" + server.address(),
                                   (dir / "r.txt").string()});
  const int printed_status = printed.Wait();
  ASSERT_TRUE(WIFEXITED(printed_status)) << printed_status;
  EXPECT_EQ(WEXITSTATUS(printed_status), 0) << printed.Err();
  EXPECT_EQ(printed.Err(), "");
  // The literal is cut in pieces because a hex escape takes in every hex digit after it: written
  // as one, \x1B1 and \x02a would each be a single escape.
  EXPECT_EQ(server.Printed("receipts"),
            "\x1B"
            "1\x02"
            "a\r");
}

}  // namespace
}  // namespace kestrava
