/*
 * Checks how raw printer status from three sources becomes a PortState: a parallel port's lines, a
 * USB printer's status byte and a spooler's view of a queue. Each suite feeds a row's input to one
 * function and compares only the resulting state. Rows with several conditions at once fix which
 * one wins, so reordering the checks in those functions shows up here. The last test ties states
 * to the words the tool prints.
 */
#include "status/port_status.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

namespace kestrava {
namespace {

// Serves both the parallel and the USB suite, though one byte can mean different things in them:
// 0x18 is busy on a parallel port and ready over USB. In a row the name goes to the base, then the
// fields follow in the order declared here.
struct LinesCase : testing::NamedRow<LinesCase> {
  std::uint8_t lines;
  PortState state;
};

class StatusOfPrinterLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(StatusOfPrinterLinesTest, ReadsTheStatusLinesAsAState) {
  // For example, 0x10 has selected set but neither no error nor not busy, so error and busy both
  // hold and the error wins. 0x00 also lacks selected, so it reads as off line. 0xD8 is 0x98 plus
  // 0x40, a bit that must not change the answer.
  EXPECT_EQ(StatusOfPrinterLines(GetParam().lines).state, GetParam().state);
}

// A parallel printer's lines: not busy 0x80 (the BUSY line inverted), paper end 0x20, selected
// 0x10, no error 0x08; paper out outranks off line, off line outranks an error, an error outranks
// busy.
INSTANTIATE_TEST_SUITE_P(
    Lines, StatusOfPrinterLinesTest,
    ::testing::Values(LinesCase{"Ready", 0x98, PortState::kReady},
                      LinesCase{"ReadyWithAcknowledge", 0xD8, PortState::kReady},
                      LinesCase{"Busy", 0x18, PortState::kBusy},
                      LinesCase{"PaperOut", 0xB8, PortState::kPaperOut},
                      LinesCase{"PaperOutAndOffLine", 0xA0, PortState::kPaperOut},
                      LinesCase{"NotSelected", 0x88, PortState::kOffline},
                      LinesCase{"NotSelectedAndFault", 0x80, PortState::kOffline},
                      LinesCase{"Fault", 0x90, PortState::kError},
                      LinesCase{"FaultWhileBusy", 0x10, PortState::kError},
                      LinesCase{"NothingConnected", 0x00, PortState::kOffline}),
    testing::RowName());

class StatusOfUsbPrinterTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(StatusOfUsbPrinterTest, ReadsTheUsbPrinterClassStatusAsAState) {
  // 0x30 is paper empty and select with not error clear, so two conditions hold and paper out must
  // win. 0xD8 is the healthy 0x18 plus 0xC0, which must be ignored.
  EXPECT_EQ(StatusOfUsbPrinter(GetParam().lines).state, GetParam().state);
}

// The USB printer class has paper empty 0x20, select 0x10 and not error 0x08; its bit 7 is
// reserved and 0, so a healthy printer's 0x18 is ready, never busy.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusOfUsbPrinterTest,
    ::testing::Values(LinesCase{"Ready", 0x18, PortState::kReady},
                      LinesCase{"ReadyWithReservedBitsSet", 0xD8, PortState::kReady},
                      LinesCase{"PaperEmpty", 0x38, PortState::kPaperOut},
                      LinesCase{"NotSelected", 0x08, PortState::kOffline},
                      LinesCase{"Error", 0x10, PortState::kError},
                      LinesCase{"PaperEmptyOutranksAnError", 0x30, PortState::kPaperOut}),
    testing::RowName());

struct QueueCase : testing::NamedRow<QueueCase> {
  QueueView view;
  PortState state;
};

QueueView View(bool accepting, bool stopped, std::vector<std::string> reasons) {
  QueueView view;
  view.accepting = accepting;
  view.stopped = stopped;
  view.reasons = std::move(reasons);
  return view;
}

class StatusOfQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(StatusOfQueueTest, ReadsTheSpoolersViewAsAState) {
  // A queue that rejects jobs wins over everything else, then a known reason wins over the bare
  // stopped flag: stopped with "paused" is kStopped, stopped with "media-empty-error" is
  // kPaperOut. Severity counts too, since "media-empty-warning" leaves the queue ready. The row
  // listing "cover-open-error" before "media-empty-error" shows that taking the first matching
  // reason is not enough.
  EXPECT_EQ(StatusOfQueue(GetParam().view).state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, StatusOfQueueTest,
    ::testing::Values(
        QueueCase{"Idle", View(true, false, {"none"}), PortState::kReady},
        QueueCase{"Rejecting", View(false, false, {}), PortState::kRejecting},
        QueueCase{"RejectingOutranksPaperOut", View(false, true, {"media-empty-error"}),
                  PortState::kRejecting},
        QueueCase{"Disabled", View(true, true, {"paused"}), PortState::kStopped},
        QueueCase{"MediaEmptyStopsTheQueue", View(true, true, {"media-empty-error"}),
                  PortState::kPaperOut},
        QueueCase{"MediaNeeded", View(true, false, {"media-needed"}), PortState::kPaperOut},
        QueueCase{"MediaEmptyWarningStillPrints", View(true, false, {"media-empty-warning"}),
                  PortState::kReady},
        QueueCase{"OfflineReport", View(true, false, {"offline-report"}), PortState::kOffline},
        QueueCase{"OtherError", View(true, false, {"cover-open-error"}), PortState::kError},
        QueueCase{"PaperOutOutranksAnotherError",
                  View(true, false, {"cover-open-error", "media-empty-error"}),
                  PortState::kPaperOut},
        QueueCase{"AReportIsNoError", View(true, false, {"cups-waiting-for-job-completed-report"}),
                  PortState::kReady}),
    testing::RowName());

TEST(StateNameTest, NamesEveryStateAsTheToolPrintsIt) {
  const std::vector<std::pair<PortState, std::string_view>> names = {
      {PortState::kReady, "ready"},         {PortState::kBusy, "busy"},
      {PortState::kPaperOut, "paper-out"},  {PortState::kOffline, "offline"},
      {PortState::kError, "error"},         {PortState::kStopped, "stopped"},
      {PortState::kRejecting, "rejecting"}, {PortState::kUnreachable, "unreachable"}};
  // Only the states listed above are compared, so a new state needs its own pair.
  for (const auto& [state, name] : names) EXPECT_EQ(StateName(state), name);
}

}  // namespace
}  // namespace kestrava
