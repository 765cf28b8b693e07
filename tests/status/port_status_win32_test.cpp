// Asking about ports under Wine: the run maps COM5 to a pseudo-terminal and has Wine's spooler
// reach the private CUPS scheduler, whose queue "receipts" is idle.
#include <gtest/gtest.h>

#include <windows.h>

#include <ntddpar.h>
#include <winspool.h>

#include <algorithm>
#include <cstdlib>

#include "spooler/winspool_win32.h"
#include "status/port_status.h"
#include "status/port_status_win32.h"
#include "support/fixture.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

// Treats a variable set to nothing like an unset one, so callers need only a null check. The text
// belongs to the environment and is not to be freed.
const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Status and attributes are separate words because working offline is an attribute: such a printer
// can have a status of 0 and still must read as kOffline.
struct FlagsCase : testing::NamedRow<FlagsCase> {
  DWORD status;
  DWORD attributes;
  PortState state;
};

class WindowsPrinterStatusTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(WindowsPrinterStatusTest, ReadsTheSpoolersFlagsAsAState) {
  // Runs the flags through both steps, first into a QueueView and then into a state, so the
  // precedence of StatusOfQueue applies here as well. That is why paused together with paper out
  // gives kPaperOut, while paused alone gives kStopped. A printer that is printing still counts as
  // ready, not busy.
  EXPECT_EQ(StatusOfQueue(ViewOfWindowsPrinter(GetParam().status, GetParam().attributes)).state,
            GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, WindowsPrinterStatusTest,
    ::testing::Values(
        FlagsCase{"Idle", 0, 0, PortState::kReady},
        FlagsCase{"Printing", PRINTER_STATUS_PRINTING, 0, PortState::kReady},
        FlagsCase{"Paused", PRINTER_STATUS_PAUSED, 0, PortState::kStopped},
        FlagsCase{"PaperOut", PRINTER_STATUS_PAPER_OUT, 0, PortState::kPaperOut},
        FlagsCase{"PausedForPaper", PRINTER_STATUS_PAUSED | PRINTER_STATUS_PAPER_OUT, 0,
                  PortState::kPaperOut},
        FlagsCase{"Offline", PRINTER_STATUS_OFFLINE, 0, PortState::kOffline},
        FlagsCase{"WorkingOffline", 0, PRINTER_ATTRIBUTE_WORK_OFFLINE, PortState::kOffline},
        FlagsCase{"Jammed", PRINTER_STATUS_PAPER_JAM, 0, PortState::kError},
        FlagsCase{"Error", PRINTER_STATUS_ERROR, 0, PortState::kError},
        FlagsCase{"BeingDeleted", PRINTER_STATUS_PENDING_DELETION, 0, PortState::kRejecting}),
    testing::RowName());

struct ParallelCase : testing::NamedRow<ParallelCase> {
  std::uint8_t flags;
  PortState state;
};

class ParallelPortStatusTest : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelPortStatusTest, ReadsTheDriversFlagsAsAState) {
  // These are the driver's PARALLEL_ flags, not the raw lines StatusOfPrinterLines takes: off line
  // has a bit of its own here instead of being a cleared selected bit. Paper empty still outranks
  // off line.
  EXPECT_EQ(StatusOfParallelPort(GetParam().flags).state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ParallelPortStatusTest,
    ::testing::Values(ParallelCase{"Selected", PARALLEL_SELECTED, PortState::kReady},
                      ParallelCase{"PaperEmpty", PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY,
                                   PortState::kPaperOut},
                      ParallelCase{"OffLine", PARALLEL_OFF_LINE, PortState::kOffline},
                      ParallelCase{"PowerOff", PARALLEL_POWER_OFF, PortState::kOffline},
                      ParallelCase{"NotConnected", PARALLEL_NOT_CONNECTED, PortState::kOffline},
                      ParallelCase{"Busy", PARALLEL_SELECTED | PARALLEL_BUSY, PortState::kBusy},
                      ParallelCase{"PaperEmptyWhileOffLine",
                                   PARALLEL_PAPER_EMPTY | PARALLEL_OFF_LINE, PortState::kPaperOut}),
    testing::RowName());

TEST(PortStatusUnderWineTest, AQueueOfTheSpoolerIsReady) {
  const char* queue = Setting("KESTRAVA_WINE_QUEUE");
  // Must come before the name is joined below, since adding a null pointer to a std::string is
  // undefined.
  if (!queue) KESTRAVA_FIXTURE_MISSING("no print queue is set up for this run");
  const PortStatus status = AskPortStatus(std::string("printer:") + queue);
  EXPECT_EQ(status.state, PortState::kReady) << status.detail;
  // A queue the spooler does not know must read as unreachable, not as offline or in error.
  EXPECT_EQ(AskPortStatus("printer:kestrava-no-such-queue").state, PortState::kUnreachable);
}

TEST(PortStatusUnderWineTest, AMappedComPortAnswersWithoutASentByte) {
  const char* port = Setting("KESTRAVA_WINE_COM");
  if (!port) KESTRAVA_FIXTURE_MISSING("no COM port is mapped to a terminal for this run");
  // The port's name goes in bare, without the "printer:" prefix that marks a queue.
  const PortStatus status = AskPortStatus(port);
  EXPECT_EQ(status.state, PortState::kReady) << status.detail;
  // Relies on the run leaving COM9 unmapped.
  EXPECT_EQ(AskPortStatus("COM9").state, PortState::kUnreachable);
}

TEST(PortStatusUnderWineTest, ListsTheMappedPortsAndTheSpoolersQueues) {
  const char* queue = Setting("KESTRAVA_WINE_QUEUE");
  const char* port = Setting("KESTRAVA_WINE_COM");
  if (!queue || !port) KESTRAVA_FIXTURE_MISSING("no queue or COM port is set up for this run");
  const PortList list = ListPorts();
  const std::vector<PortListing>& ports = list.ports;
  const std::string& problem = list.queues_unlisted;
  // Checked first, so that when the queues could not be listed the spooler's problem is printed
  // before the search for the queue fails.
  EXPECT_EQ(problem, "");
  // Gives an iterator into list.ports, or its end when no name matches exactly, so list has to
  // outlive the results.
  const auto named = [&ports](const std::string& name) {
    return std::find_if(ports.begin(), ports.end(),
                        [&name](const PortListing& p) { return p.name == name; });
  };
  const auto com = named(port);
  // An assertion that ends the test, because the end iterator must not be dereferenced on the next
  // line.
  ASSERT_NE(com, ports.end());
  EXPECT_TRUE(com->description.starts_with("serial port")) << com->description;
  // Queues are listed under the same prefixed name that AskPortStatus takes, so a listed name can
  // be passed straight back to it.
  const auto listed = named(std::string("printer:") + queue);
  ASSERT_NE(listed, ports.end());
  // Only the start is compared, but it includes the state, so listing must also have found the
  // idle queue ready.
  EXPECT_TRUE(listed->description.starts_with("print queue, ready")) << listed->description;
}

}  // namespace
}  // namespace kestrava
