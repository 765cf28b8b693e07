/*
 * Runs real print jobs over loopback TCP against a Listener that plays the printer, and checks the
 * outcome, the notices, the failure reason and the bytes that arrived. The tests that need a
 * listener build it first, because its port number goes into the address they print to. Where the
 * fixture's opener is passed to Print, it parses the address, connects with short waits and wraps
 * the target so that hand-overs land in a log shared with the test. The table of addresses and the
 * queue names near the end are parsed without a connection.
 */
#include "network/network_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "print/print_job.h"
#include "support/fixture.h"
#include "support/listener.h"
#include "support/print_job_fixture.h"
#include "support/recording.h"
#include "support/row_name.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::Joined;
using testing::kPortError;
using testing::kWriteError;
using testing::Listener;
using testing::Notice;
using testing::PrintJobTest;
using testing::TargetLog;
using Behaviour = Listener::Behaviour;
using std::chrono::milliseconds;

// The text is already in code page 936, where D4 AA is 元. The empty last entry makes sure that a
// blank line still reaches the printer.
const std::vector<std::string> kReceipt = {"\xC0\xEF\xB3\xCC:3Km", "12.5\xD4\xAA", ""};
// What each receipt line becomes: the first alone starts with 1B 31 02, each ends in 0D, and the
// empty line is 0D by itself.
const std::vector<std::string> kReceiptLines = {Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D"),
                                                Bytes("<1> <2> <.> <5> <元> 0D"), Bytes("0D")};

// Short waits, so that a test of a printer that stops or lingers takes a moment, not a minute.
constexpr NetworkTimeouts kShortWaits{milliseconds(2000), milliseconds(300), milliseconds(300)};

// Adds to the print job fixture an opener for network ports and the log that the opener's targets
// share with the test.
class NetworkPrinterTest : public PrintJobTest {
 protected:
  // Opens the network port as a pass does, with short waits, recording each hand-over.
  PortOpener Opener(const NetworkTimeouts& timeouts = kShortWaits) {
    // The timeouts are captured by value because the parameter is a reference that may be gone
    // when the opener runs. The fixture is captured by pointer for the sake of log_, so the opener
    // must not outlive the test.
    return [this, timeouts](std::string_view name) -> OpenedPort {
      const std::optional<NetworkPrinter> printer = ParseNetworkPrinter(name);
      // A name that does not parse becomes a failure carrying that name, and nothing is connected.
      if (!printer) return Unexpected{Failure{std::string(name), "not an address"}};
      OpenedTarget opened = OpenNetworkTarget(*printer, timeouts);
      if (!opened) return Unexpected{opened.error()};
      // Only the target is moved out of the opened result, so its where can still be read in the
      // same call, whichever argument is evaluated first.
      return PrinterPort(std::make_unique<testing::ObservedTarget>(std::move(opened->target), log_),
                         opened->where);
    };
  }

  static std::string Address(const Listener& listener, const char* host = "127.0.0.1") {
    return std::string("tcp://") + host + ":" + std::to_string(listener.port());
  }

  // GoogleTest builds a new fixture for each test, so the log starts afresh and holds the
  // hand-overs of that test alone.
  std::shared_ptr<TargetLog> log_ = std::make_shared<TargetLog>();
};

TEST_F(NetworkPrinterTest, GetsWhatAFileGetsOneLineAtATime) {
  Listener printer(Behaviour::kReadAllThenClose);
  ASSERT_TRUE(printer.ok());
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", Address(printer), Opener()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_TRUE(notices_.empty());
  // TCP keeps no boundaries between writes, so the listener can only show the joined bytes. The
  // log is what proves that each line was handed over by itself: two lines merged into one
  // hand-over would pass the next check and fail this one.
  EXPECT_EQ(log_->hand_overs, kReceiptLines);
  EXPECT_EQ(Hex(printer.Received()), Hex(Joined(kReceiptLines)));

  // The same pass into a plain file leaves the same bytes.
  Print(kReceipt);
  EXPECT_EQ(Printed(), Hex(Joined(kReceiptLines)));
}

TEST_F(NetworkPrinterTest, ReachesAPrinterByItsIpv6Address) {
  Listener printer(Behaviour::kReadAllThenClose, 0, true);
  if (!printer.ok()) KESTRAVA_FIXTURE_MISSING("no IPv6 loopback here");
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", Address(printer, "[::1]"), Opener()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_EQ(Hex(printer.Received()), Hex(Joined(kReceiptLines)));
}

// This printer takes every byte but never closes, so success cannot hang on seeing its close: once
// the wait for that runs out, the bytes taken are enough.
TEST_F(NetworkPrinterTest, CountsAPrinterThatLingersAfterTakingEverythingAsPrinted) {
  Listener printer(Behaviour::kReadAllKeepOpen);
  ASSERT_TRUE(printer.ok());
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", Address(printer), Opener()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_EQ(Hex(printer.Received(100)), Hex(Joined(kReceiptLines)));
}

// How the tool asks for a link-local address's interface, as the platform names interfaces.
#ifdef _WIN32
constexpr const char* kLinkLocalReason =
    "the link-local address fe80::1 needs its interface, as in [fe80::1%12]";
#else
constexpr const char* kLinkLocalReason =
    "the link-local address fe80::1 needs its interface, as in [fe80::1%eth0]";
#endif

// The first string of a row fills the NamedRow base and becomes the row's name; the port and the
// reason follow.
struct RefusalCase : testing::NamedRow<RefusalCase> {
  std::string port;  // PORT stands for a loopback port where nothing listens
  const char* reason;
};

class NetworkPrinterRefusalTest : public NetworkPrinterTest,
                                  public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NetworkPrinterRefusalTest, ShowsTheConnectionNoticeAndSaysWhy) {
  std::string port = GetParam().port;
  if (const std::size_t at = port.find("PORT"); at != std::string::npos) {
    port.replace(at, 4, std::to_string(Listener::UnusedPort()));
  }
  // No opener is passed here, so these rows do not go through the fixture's recording opener or
  // its short waits.
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", port), PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason, GetParam().reason);
}

// The three malformed addresses share one reason; 70000 is among them because a TCP port ends at
// 65535. The .invalid domain is reserved and never resolves, which keeps the unknown host unknown
// on any network. The link-local row is well formed, as ParseNetworkPrinterTest shows for the same
// address, so its refusal comes after parsing.
INSTANTIATE_TEST_SUITE_P(
    Ports, NetworkPrinterRefusalTest,
    ::testing::Values(
        RefusalCase{"NothingListens", "tcp://127.0.0.1:PORT", "connection refused"},
        RefusalCase{"UnknownHost", "tcp://no-such-printer.invalid", "unknown host"},
        RefusalCase{"NoHost", "tcp://", "not a network printer's address (tcp://HOST[:PORT])"},
        RefusalCase{"PortNotANumber", "tcp://127.0.0.1:lp",
                    "not a network printer's address (tcp://HOST[:PORT])"},
        RefusalCase{"PortOutOfRange", "tcp://127.0.0.1:70000",
                    "not a network printer's address (tcp://HOST[:PORT])"},
        RefusalCase{"LinkLocalWithoutItsInterface", "tcp://[fe80::1]:9100", kLinkLocalReason}),
    testing::RowName());

// A printer that takes the connection and ends it at once, closed or reset, is named as doing
// so on either platform, never with the system's words for no error.
class PrinterEndedConnectionTest : public NetworkPrinterTest,
                                   public ::testing::WithParamInterface<Behaviour> {};

TEST_P(PrinterEndedConnectionTest, SaysThePrinterEndedIt) {
  Listener printer(GetParam());
  ASSERT_TRUE(printer.ok());
  const PrintOutcome outcome = Print(testing::LineList(kReceipt), "2", Address(printer), Opener());
  // The printer's end may be noticed while the port is being opened or only once lines are
  // written, depending on timing, so both outcomes are right. The wording may vary too, because
  // writing to a closed connection can bring back a reset.
  EXPECT_TRUE(outcome == PrintOutcome::kWriteFailed || outcome == PrintOutcome::kPortNotOpened);
  EXPECT_TRUE(result_.failure.reason == "the printer reset the connection" ||
              result_.failure.reason == "the printer closed the connection")
      << result_.failure.reason;
}

INSTANTIATE_TEST_SUITE_P(Printers, PrinterEndedConnectionTest,
                         ::testing::Values(Behaviour::kCloseEveryConnection,
                                           Behaviour::kResetEveryConnection),
                         [](const ::testing::TestParamInfo<Behaviour>& row) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and each must be unique in the suite.
                           return row.param == Behaviour::kCloseEveryConnection ? "Closed"
                                                                                : "Reset";
                         });

TEST_F(NetworkPrinterTest, APrinterThatStopsReadingIsAWriteErrorAfterTheWait) {
  Listener printer(Behaviour::kNeverRead);
  ASSERT_TRUE(printer.ok());
  // Far more than the two machines' buffers hold between them.
  std::vector<std::string> lines(20000, std::string(1000, 'a'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(testing::LineList(lines), "2", Address(printer), Opener()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure.reason, "the printer took no byte for 300 ms");
  // The job has to end at the first stall. If each of the 20000 lines waited its own 300 ms, the
  // pass would last 6000 seconds; ten seconds leaves ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(NetworkPrinterTest, APrinterThatClosesMidPassIsAWriteError) {
  Listener printer(Behaviour::kCloseAfterSomeBytes, 100);
  ASSERT_TRUE(printer.ok());
  // Each line has 13 bytes of text, so the 2000 lines come to at least 26000 bytes and the close
  // after 100 falls well inside the pass.
  std::vector<std::string> lines(2000, "12.5\xD4\xAA 12.5\xD4\xAA");
  EXPECT_EQ(Print(testing::LineList(lines), "2", Address(printer), Opener()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(printer.Received().size(), 100u);
}

#ifndef _WIN32
// A printer that read a third of a short receipt and closed: the kernel's send queue empties all
// the same, so only the printer's reset tells the bytes were lost. Winsock, under Wine at least,
// reports such a printer's end as a plain end of file, so this holds on Linux alone.
TEST_F(NetworkPrinterTest, APrinterThatClosesBeforeTheEndOfAShortReceiptIsAWriteError) {
  Listener printer(Behaviour::kCloseAfterSomeBytes, 30);
  ASSERT_TRUE(printer.ok());
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", Address(printer), Opener()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
}
#endif

struct AddressCase : testing::NamedRow<AddressCase> {
  // The whole port name as a user would give it, not just the number.
  const char* port;
  // Empty when the name must be refused.
  std::optional<NetworkPrinter> printer;
};

class ParseNetworkPrinterTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseNetworkPrinterTest, ReadsHostAndPort) {
  // Comparing the optionals covers both kinds of row: an empty one equals only another empty one.
  EXPECT_EQ(ParseNetworkPrinter(GetParam().port), GetParam().printer);
}

// A missing port means 9100, but a colon with nothing after it is refused rather than given that
// default. Brackets are stripped from the host, and anything after the host other than a port,
// such as a path, is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseNetworkPrinterTest,
    ::testing::Values(AddressCase{"NameWithDefaultPort", "tcp://printer.local",
                                  NetworkPrinter{"printer.local", 9100}},
                      AddressCase{"Ipv4WithPort", "tcp://192.168.1.50:9101",
                                  NetworkPrinter{"192.168.1.50", 9101}},
                      AddressCase{"Ipv6InBrackets", "tcp://[fe80::1]:9100",
                                  NetworkPrinter{"fe80::1", 9100}},
                      AddressCase{"Ipv6WithoutPort", "tcp://[::1]", NetworkPrinter{"::1", 9100}},
                      AddressCase{"PrefixInAnyCase", "TCP://p", NetworkPrinter{"p", 9100}},
                      AddressCase{"EmptyPort", "tcp://p:", std::nullopt},
                      AddressCase{"PortZero", "tcp://p:0", std::nullopt},
                      AddressCase{"UnclosedBracket", "tcp://[::1", std::nullopt},
                      AddressCase{"PathAfterHost", "tcp://p/queue", std::nullopt},
                      AddressCase{"NotTcp", "LPT1", std::nullopt}),
    testing::RowName());

TEST(ParsePrintQueueTest, ReadsQueueAndServer) {
  EXPECT_EQ(ParsePrintQueue("printer:receipts"), (PrintQueue{"receipts", ""}));
  // A bare prefix is still a print queue, with both names empty, which differs from the
  // std::nullopt of a name that is no queue at all.
  EXPECT_EQ(ParsePrintQueue("printer:"), (PrintQueue{"", ""}));
  EXPECT_EQ(ParsePrintQueue("Printer:q@till2:631"), (PrintQueue{"q", "till2:631"}));
  EXPECT_EQ(ParsePrintQueue("printers.txt"), std::nullopt);
  // An @ promises a server, so nothing after it is an error, whereas nothing before it merely
  // leaves the queue empty, as the next line shows.
  EXPECT_EQ(ParsePrintQueue("printer:q@"), std::nullopt);
  EXPECT_EQ(ParsePrintQueue("printer:@till2"), (PrintQueue{"", "till2"}));
  EXPECT_EQ(KindOfPort("printer.prn"), PortKind::kLocal);
  EXPECT_EQ(KindOfPort("tcp:file"), PortKind::kLocal);
}

// A printer that keeps sending status bytes after the receipt: the wait for its close ends at
// its deadline all the same, and the receipt counts as printed once it has taken every byte.
TEST_F(NetworkPrinterTest, APrinterThatKeepsTalkingIsWaitedForOnlyUntilTheDeadline) {
  Listener printer(Behaviour::kReadAllThenChatter);
  ASSERT_TRUE(printer.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", Address(printer), Opener()),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  // The three short waits add up to 2.6 seconds, so four is enough for a fixed deadline. A wait
  // that began again with each status byte would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(Hex(printer.Received()), Hex(Joined(kReceiptLines)));
}

}  // namespace
}  // namespace kestrava
