/*
 * Drives print passes into queues through Print and checks the outcome, the notice shown, the
 * reason, and the bytes and title the scheduler received. Most tests share one CUPS scheduler that
 * has a default queue, a second queue and one that refuses jobs; those about a dead, silent or
 * dying server use an address of their own. Trouble before the port is open must end as
 * kPortNotOpened, trouble after it as kWriteFailed.
 */
#include "print/spooler_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "print/print_job.h"
#include "support/cups_server.h"
#include "support/fixture.h"
#include "support/listener.h"
#include "support/print_job_fixture.h"
#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::CupsServer;
using testing::Hex;
using testing::kPortError;
using testing::kWriteError;
using testing::Notice;

const std::vector<std::string> kReceipt = {"\xC0\xEF\xB3\xCC:3Km", "12.5\xD4\xAA", ""};
// The empty last line still sends its 0D, which is why the bytes end in two of them.
const std::string kSent = Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D <1> <2> <.> <5> <元> 0D 0D");

// One private scheduler for the whole suite: starting one takes a moment.
class PrintQueueTest : public testing::PrintJobTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new CupsServer({{"receipts"}, {"kitchen"}, {"closed", false}});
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
  EXPECT_EQ(Print(LineList(kReceipt), "2", "printer:kitchen@" + server_->address()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(Hex(server_->Printed("kitchen")), Hex(kSent));
  EXPECT_EQ(server_->Title("kitchen"), "Kestrava receipt");
}

TEST_F(PrintQueueTest, FindsTheServerThroughCupsServerAndTakesTheDefaultQueue) {
  ::setenv("CUPS_SERVER", server_->address().c_str(), 1);
  // CUPS_SERVER is cleared before the checks because it holds for the whole process and would
  // reach later tests.
  const PrintOutcome outcome = Print(LineList(kReceipt), "2", "printer:");
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(outcome, PrintOutcome::kPrinted) << result_.failure.reason;
  EXPECT_EQ(Hex(server_->Printed("receipts")), Hex(kSent));
}

TEST_F(PrintQueueTest, AnUnknownQueueShowsTheConnectionNotice) {
  EXPECT_EQ(Print(LineList(kReceipt), "2", "printer:nowhere@" + server_->address()),
            PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason, "the print server has no queue \"nowhere\"");
}

TEST_F(PrintQueueTest, AServerThatIsDownShowsTheConnectionNotice) {
  const std::string down = "127.0.0.1:" + std::to_string(testing::Listener::UnusedPort());
  EXPECT_EQ(Print(LineList(kReceipt), "2", "printer:receipts@" + down),
            PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason, "cannot reach the print server " + down);
}

TEST_F(PrintQueueTest, AQueueThatRefusesJobsShowsTheWriteNoticeWithTheSpoolersReason) {
  // The queue exists, so the port opens; the scheduler turns the job away afterwards, and its own
  // sentence becomes the reason.
  EXPECT_EQ(Print(LineList(kReceipt), "2", "printer:closed@" + server_->address()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure.reason, "Destination \"closed\" is not accepting jobs.");
  EXPECT_EQ(server_->Printed("closed", 500), "<missing>");
}

TEST_F(PrintQueueTest, AServerThatAcceptsButNeverAnswersTimesOut) {
  testing::Listener silent(testing::Listener::Behaviour::kNeverRead);
  ASSERT_TRUE(silent.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      Print(LineList(kReceipt), "2", "printer:receipts@127.0.0.1:" + std::to_string(silent.port())),
      PrintOutcome::kPortNotOpened);
  EXPECT_EQ(result_.failure.reason, "timed out");
  // Far inside the minutes it took before it was bounded, and well past the 5 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(PrintQueueTest, AServerThatDiesMidJobIsTheWriteErrorWithAReasonThatSaysSo) {
  // A server of its own, since the shared one must live on for the other tests.
  auto dying = std::make_unique<CupsServer>(std::vector<CupsServer::Queue>{{"receipts"}});
  ASSERT_TRUE(dying->ok()) << dying->problem();
  const std::string port = "printer:receipts@" + dying->address();
  testing::WatchedLines lines(kReceipt);
  // The hook runs as the pass fetches a line. Index 1 is the second line, so the server goes away
  // when the port is already open, which makes this a write failure and not a failed connection.
  lines.on_fetch = [&](std::size_t index) {
    if (index == 1) dying.reset();
  };
  EXPECT_EQ(Print(lines, "2", port), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  // Any wording passes except an empty reason or one that speaks of success.
  EXPECT_EQ(result_.failure.reason.find("successful"), std::string::npos) << result_.failure.reason;
  EXPECT_NE(result_.failure.reason, "");
}

}  // namespace
}  // namespace kestrava
