/*
 * Writes through a PrinterPort into a RecordingTarget and checks how the bytes are grouped into
 * hand-overs. The fixture and the target share one TargetLog: a test sets failures in it before
 * writing and reads hand-overs and releases from it afterwards. For a plain file the port holds
 * bytes until its 512-byte buffer would overflow or the port closes; for a character device a CR
 * or LF also ends a hand-over. The remaining tests fix that a failure sticks and that the target
 * is released once, even after a move.
 */
#include "port/printer_port.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Hex;
using testing::RecordingTarget;
using testing::TargetLog;

// The flag stands for what the target says of itself: true is a character device, false a plain
// file.
struct PortFixture {
  explicit PortFixture(bool character_device)
      : log(std::make_shared<TargetLog>()),
        port(std::make_unique<RecordingTarget>(log, character_device)) {}

  void Write(std::string_view bytes) {
    port.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  // Sizes alone show where the port cut the bytes, without comparing hundreds of filler
  // characters.
  std::vector<std::size_t> HandOverSizes() const {
    std::vector<std::size_t> sizes;
    for (const std::string& hand_over : log->hand_overs) sizes.push_back(hand_over.size());
    return sizes;
  }

  // Must stay declared before port: members are initialised in this order, and the port's target
  // is built from log.
  std::shared_ptr<TargetLog> log;
  PrinterPort port;
};

TEST(PrinterPortFileTest, HandsOverOnlyWhenAWriteWouldOverflowTheBuffer) {
  PortFixture fixture(false);
  for (int i = 0; i < 42; ++i) fixture.Write(std::string(12, 'a'));  // 504 bytes
  fixture.Write("12345678");                                         // exactly 512
  EXPECT_TRUE(fixture.log->hand_overs.empty());
  fixture.Write("\r");  // 513th byte: the 512 go first
  EXPECT_EQ(fixture.HandOverSizes(), std::vector<std::size_t>{512});
  for (int i = 0; i < 42; ++i) fixture.Write(std::string(12, 'b'));  // 1 + 504 held
  fixture.Write(std::string(12, 'c'));                               // 505 + 12 would overflow
  EXPECT_EQ(fixture.HandOverSizes(), (std::vector<std::size_t>{512, 505}));
  fixture.port.Close();
  EXPECT_EQ(fixture.HandOverSizes(), (std::vector<std::size_t>{512, 505, 12}));
  EXPECT_EQ(fixture.log->releases, 1);
  // The CR that did not fit opens the next hand-over: 1 + 42 * 12 = 505 bytes, with nothing lost
  // or reordered at the cut.
  EXPECT_EQ(fixture.log->hand_overs[1], "\r" + std::string(504, 'b'));
}

TEST(PrinterPortFileTest, LineEndsDoNotHandOver) {
  PortFixture fixture(false);
  fixture.Write("ab\r");
  fixture.Write("\n");
  EXPECT_TRUE(fixture.log->hand_overs.empty());
  fixture.port.Close();
  EXPECT_EQ(fixture.log->hand_overs, std::vector<std::string>{"ab\r\n"});
}

TEST(PrinterPortDeviceTest, HandsOverRightAfterEachCrOrLf) {
  PortFixture fixture(true);
  // The literal is split after the escape because a hex escape takes every hex digit that follows,
  // so the digit 1 would become part of it.
  fixture.Write(
      "\x1B"
      "1\x02");
  fixture.Write("ab");
  EXPECT_TRUE(fixture.log->hand_overs.empty());
  fixture.Write("\r");
  // "cd\n" goes at once, and "ef" waits until Close since no line end follows it.
  fixture.Write("cd\nef");  // an LF inside a write splits it
  fixture.port.Close();
  EXPECT_EQ(fixture.log->hand_overs, (std::vector<std::string>{"\x1B"
                                                               "1\x02"
                                                               "ab\r",
                                                               "cd\n", "ef"}));
}

// The 512 bytes hold no line end, so they wait although the buffer is full. Then "y" forces them
// out, and the CR sends "y\r" by itself.
TEST(PrinterPortDeviceTest, HandsOverFullBufferBeforeTheByteThatWouldNotFit) {
  PortFixture fixture(true);
  fixture.Write(std::string(512, 'x'));
  EXPECT_TRUE(fixture.log->hand_overs.empty());
  fixture.Write("y\r");
  EXPECT_EQ(fixture.log->hand_overs, (std::vector<std::string>{std::string(512, 'x'), "y\r"}));
}

TEST(PrinterPortDeviceTest, CloseWithNothingHeldHandsOverNothing) {
  PortFixture fixture(true);
  fixture.Write("a\r");
  fixture.port.Close();
  EXPECT_EQ(fixture.HandOverSizes(), std::vector<std::size_t>{2});
  EXPECT_EQ(fixture.log->releases, 1);
}

TEST(PrinterPortFailureTest, RemembersTheFirstFailureAndDropsEverythingAfterIt) {
  PortFixture fixture(true);
  // Counted from 0: hand-over 0 ("one\r") succeeds and hand-over 1 ("two\r") fails. The log
  // records the failed one too, while "three\r" never reaches the target.
  fixture.log->fail_from = 1;
  fixture.Write("one\r");
  EXPECT_FALSE(fixture.port.Failed());
  fixture.Write("two\r");
  EXPECT_TRUE(fixture.port.Failed());
  fixture.Write("three\r");
  fixture.port.Close();
  EXPECT_TRUE(fixture.port.Failed());
  EXPECT_EQ(fixture.log->hand_overs, (std::vector<std::string>{"one\r", "two\r"}));
  EXPECT_EQ(fixture.log->releases, 1);
}

// Nothing fails until Close, so a caller that asks Failed() only before closing would miss this
// failure.
TEST(PrinterPortFailureTest, AFailedReleaseCountsAndSaysWhy) {
  PortFixture fixture(false);
  fixture.log->fail_release = true;
  fixture.log->reason = "Input/output error";
  fixture.Write("abc");
  fixture.port.Close();
  EXPECT_TRUE(fixture.port.Failed());
  EXPECT_EQ(fixture.port.failure().reason, "Input/output error");
}

TEST(PrinterPortFailureTest, AWriteAfterCloseCounts) {
  PortFixture fixture(false);
  fixture.port.Close();
  EXPECT_FALSE(fixture.port.Failed());
  fixture.Write("late");
  EXPECT_TRUE(fixture.port.Failed());
  fixture.port.Close();
  EXPECT_EQ(fixture.log->releases, 1);
}

// Neither port is closed by hand, so the destructors do it. The second hands over "ab" and "c" as
// one piece, and the moved-from first must not release the target again.
TEST(PrinterPortOwnershipTest, MovesItsTargetAndBufferAndReleasesOnce) {
  auto log = std::make_shared<TargetLog>();
  {
    PrinterPort first(std::make_unique<RecordingTarget>(log, false));
    first.Write(reinterpret_cast<const unsigned char*>("ab"), 2);
    PrinterPort second(std::move(first));
    second.Write(reinterpret_cast<const unsigned char*>("c"), 1);
  }
  EXPECT_EQ(log->hand_overs, std::vector<std::string>{"abc"});
  EXPECT_EQ(log->releases, 1);
}

// Assigning over an open port would close its target where nobody can see the close fail.
static_assert(!std::is_move_assignable_v<PrinterPort> && !std::is_copy_assignable_v<PrinterPort>);

}  // namespace
}  // namespace kestrava
