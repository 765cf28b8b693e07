/*
 * Runs whole print passes through the fixture's Print and checks the bytes that reach the target,
 * the outcome and the notices shown. A pass sends 1B 31 and one spacing byte, then each line ended
 * by 0D. The order of steps is pinned down too: having no lines ends the pass before the spacing
 * is looked at, a bad spacing throws before the port is opened, and the port is opened only after
 * the first line has been read. Some tests print to a real file, others to a recording target that
 * can be told to fail.
 */
#include "print/print_job.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include <filesystem>
#include <string>

#include "print/errors.h"
#include "support/print_job_fixture.h"
#include "support/recording.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::kNoLines;
using testing::kPortError;
using testing::kWriteError;
using testing::Notice;
using testing::PrintJobTest;
using testing::ReadFile;
using testing::TargetLog;
using testing::TempDir;
using testing::WatchedLines;

// A row starts with its name, which goes to the base. The sent text is in the notation Bytes
// reads: hex pairs, with <x> standing for the glyph of x.
struct PassCase : testing::NamedRow<PassCase> {
  std::vector<std::string> lines;
  const char* spacing;
  const char* sent;
};

class PrintJobPassTest : public PrintJobTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PrintJobPassTest, SendsSpacingThenEveryLineAndNothingElse) {
  EXPECT_EQ(Print(GetParam().lines, GetParam().spacing), PrintOutcome::kPrinted);
  EXPECT_EQ(Printed(), Hex(Bytes(GetParam().sent)));
  EXPECT_TRUE(notices_.empty());
}

// Only the low byte of the spacing goes out: 256 gives 00, 300 is 0x12C and gives 2C, -1 gives FF.
// Digits, the dot, the colon, 年 and 元 are sent as glyphs, while letters, the blank and the other
// Chinese bytes, such as BD F0 B6 EE, pass through unchanged. An empty line still costs its 0D.
INSTANTIATE_TEST_SUITE_P(
    Passes, PrintJobPassTest,
    ::testing::Values(
        PassCase{"OneTextLine", {"abc"}, "2", "1B 31 02 61 62 63 0D"},
        PassCase{"OneEmptyLine", {""}, "2", "1B 31 02 0D"},
        PassCase{"TwoEmptyLines", {"", ""}, "2", "1B 31 02 0D 0D"},
        PassCase{"Amount", {"12.5\xD4\xAA"}, "2", "1B 31 02 <1> <2> <.> <5> <元> 0D"},
        PassCase{"Receipt",
                 {"2024\xC4\xEA", "\xBD\xF0\xB6\xEE: 12.5\xD4\xAA"},
                 "2",
                 "1B 31 02 <2> <0> <2> <4> <年> 0D BD F0 B6 EE <:> 20 <1> <2> <.> <5> <元> 0D"},
        PassCase{"Spacing10", {"a"}, "10", "1B 31 0A 61 0D"},
        PassCase{"Spacing256", {"a"}, "256", "1B 31 00 61 0D"},
        PassCase{"Spacing300", {"a"}, "300", "1B 31 2C 61 0D"},
        PassCase{"SpacingMinusOne", {"a"}, "-1", "1B 31 FF 61 0D"},
        PassCase{"SpacingBlankSeven", {"a"}, " 7", "1B 31 07 61 0D"},
        PassCase{"SpacingDollar", {"a"}, "$1A", "1B 31 1A 61 0D"},
        PassCase{"SpacingZeroX", {"a"}, "0x0c", "1B 31 0C 61 0D"}),
    testing::RowName());

// Three spacing bytes, five glyphs of 10 bytes each and the closing 0D: 3 + 50 + 1 = 54.
TEST_F(PrintJobTest, TheAmountLineLeaves54Bytes) {
  Print({"12.5\xD4\xAA"});
  EXPECT_EQ(ReadFile(out_).size(), 54u);
}

TEST_F(PrintJobTest, CutsALongLineToItsFirst4096Bytes) {
  // The cut leaves the 1 of "12" as the last byte, so it must come out as a glyph.
  Print({std::string(4095, 'a') + "12", "b"});
  // The literal is split after \x1B because a hex escape takes every hex digit that follows, so
  // the 1 (byte 31) would be read as part of it.
  EXPECT_EQ(ReadFile(out_),
            "\x1B"
            "1\x02" +
                std::string(4095, 'a') + Bytes("<1> 0D 62 0D"));
}

TEST_F(PrintJobTest, NeverCutsALineInsideAChineseCharacter) {
  // "a" and 3000 x 中: the 2048th 中 would reach byte 4097, so it goes whole with the rest.
  std::string line = "a";
  for (int i = 0; i < 3000; ++i) line += "\xD6\xD0";
  Print({line, "b"});
  std::string expected = "a";
  // 1 + 2 * 2047 = 4095 bytes, so the cut line ends one byte short of the 4096 limit.
  for (int i = 0; i < 2047; ++i) expected += "\xD6\xD0";
  EXPECT_EQ(ReadFile(out_), Bytes("1B 31 02") + expected + Bytes("0D 62 0D"));
}

TEST_F(PrintJobTest, NoLinesShowsTheNoticeAndTouchesNothingElse) {
  bool opened = false;
  const PortOpener open = [&](std::string_view) {
    opened = true;
    return OpenedPort(Fail("not to be opened"));
  };
  // Neither the empty spacing text nor the port is looked at.
  EXPECT_EQ(Print(testing::LineList({}), "", out_.string(), open), PrintOutcome::kNoLines);
  EXPECT_EQ(notices_, std::vector<Notice>{kNoLines});
  EXPECT_FALSE(opened);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(PrintJobTest, ASpacingThatIsNoNumberThrowsBeforeThePortIsOpened) {
  // Opening the file for a pass replaces its content, so finding this text intact at the end shows
  // that no pass got that far.
  testing::WriteFile(out_, "keep me");
  // The empty port name would show a notice if it were looked at.
  for (const std::string& port : {out_.string(), std::string()}) {
    // Empty text, a trailing blank, one more than the largest 32-bit value, and letters.
    for (const char* spacing : {"", "7 ", "2147483648", "abc"}) {
      SCOPED_TRACE(port + " with spacing '" + spacing + "'");
      try {
        Print(testing::LineList({"a"}), spacing, port);
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "'" + std::string(spacing) + "' is not a valid integer value");
      }
    }
  }
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(ReadFile(out_), "keep me");
}

TEST_F(PrintJobTest, APortThatCannotBeOpenedShowsTheConnectionNotice) {
  // No name at all, a file in a directory that does not exist, and a directory in place of a file.
  const std::vector<std::string> ports = {"", (dir_ / "missing" / "x.prn").string(),
                                          dir_.path().string()};
  for (const std::string& port : ports) {
    SCOPED_TRACE(port);
    // Notices pile up over the passes of one test, so each port starts from an empty list.
    notices_.clear();
    EXPECT_EQ(Print(testing::LineList({"a"}), "2", port), PrintOutcome::kPortNotOpened);
    EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
    EXPECT_EQ(result_.failure.where, port);
    EXPECT_NE(result_.failure.reason, "");
  }
}

TEST_F(PrintJobTest, AMistypedDeviceNameCreatesAFileOfThatName) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The bare name is resolved against the working directory, which belongs to the whole process.
  // It is moved so that the file lands in the temporary directory, and put back before the checks.
  std::filesystem::current_path(dir_.path());
  const PrintOutcome outcome = Print(testing::LineList({"a"}), "2", "LTP1");
  std::filesystem::current_path(previous);
  EXPECT_EQ(outcome, PrintOutcome::kPrinted);
  EXPECT_EQ(Hex(ReadFile(dir_ / "LTP1")), "1B 31 02 61 0D");
}

TEST_F(PrintJobTest, EachPassReplacesTheFileContent) {
  // Both the old content and the first pass are longer than the second, so bytes left over from
  // either would show up after its 0D.
  testing::WriteFile(out_, std::string(2000, 'z'));
  Print({"first pass, longer"});
  Print({"2nd"});
  EXPECT_EQ(Printed(), Hex(Bytes("1B 31 02 <2> 6E 64 0D")));
}

TEST_F(PrintJobTest, FetchesEachLineOnlyOnceTheOneBeforeHasGoneOut) {
  // A text box that loses its last line while the pass runs prints only what it still holds.
  WatchedLines lines({"a", "b", "c"});
  lines.on_fetch = [&](std::size_t index) {
    if (index == 1) lines.lines_.resize(2);
  };
  Print(lines, "2", out_.string());
  EXPECT_EQ(lines.fetched, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(Printed(), "1B 31 02 61 0D 62 0D");
}

TEST_F(PrintJobTest, ALineSourceThatFailsEndsThePassAndClosesThePort) {
  auto log = std::make_shared<TargetLog>();
  WatchedLines lines({"a", "b", "c"});
  lines.on_fetch = [](std::size_t index) {
    if (index == 2) throw std::runtime_error("unreadable");
  };
  EXPECT_THROW(
      Print(lines, "2", "any", [&](std::string_view) { return testing::OpenRecording(log, true); }),
      std::runtime_error);
  // The spacing bytes travel with the first line in one hand-over, and each later line has its
  // own. The two lines read before the throw have therefore gone out already.
  EXPECT_EQ(log->hand_overs, (std::vector<std::string>{Bytes("1B 31 02 61 0D"), Bytes("62 0D")}));
  EXPECT_EQ(log->releases, 1);
  EXPECT_TRUE(notices_.empty());
}

struct UnreadCase : testing::NamedRow<UnreadCase> {
  std::size_t unreadable_at;
  std::vector<const char*> handed_over;
  int releases;
};

class PrintJobUnreadTest : public PrintJobTest, public ::testing::WithParamInterface<UnreadCase> {};

// A source that cannot read a line ends the pass there, its reader saying why: no notice, the
// lines before it sent and the port closed, or never opened when no line was read.
TEST_P(PrintJobUnreadTest, ALineSourceThatCannotReadEndsThePassWithoutANotice) {
  auto log = std::make_shared<TargetLog>();
  WatchedLines lines({"a", "b", "c"});
  lines.unreadable_at = GetParam().unreadable_at;
  EXPECT_EQ(
      Print(lines, "2", "any", [&](std::string_view) { return testing::OpenRecording(log, true); }),
      PrintOutcome::kLinesUnread);
  EXPECT_EQ(result_.unread.reason, "unreadable");
  EXPECT_EQ(result_.unread.line, GetParam().unreadable_at + 1);
  std::vector<std::string> handed_over;
  for (const char* bytes : GetParam().handed_over) handed_over.push_back(Bytes(bytes));
  EXPECT_EQ(log->hand_overs, handed_over);
  EXPECT_EQ(log->releases, GetParam().releases);
  EXPECT_TRUE(notices_.empty());
}

// With index 0 nothing is handed over and there is no port to release. With index 2 the first two
// lines are out and the port is released once.
INSTANTIATE_TEST_SUITE_P(Sources, PrintJobUnreadTest,
                         ::testing::Values(UnreadCase{"FirstLine", 0, {}, 0},
                                           UnreadCase{
                                               "ThirdLine", 2, {"1B 31 02 61 0D", "62 0D"}, 1}),
                         testing::RowName());

TEST_F(PrintJobTest, AFailedWriteStopsThePassAndShowsTheWriteNotice) {
  auto log = std::make_shared<TargetLog>();
  // Hand-overs count from 0, so the spacing with "one" succeeds and "two" fails. The failed
  // attempt is recorded too, which makes two hand-overs.
  log->fail_from = 1;
  const PortOpener open = [&](std::string_view) { return testing::OpenRecording(log, true); };
  WatchedLines lines({"one", "two", "three", "four"});
  EXPECT_EQ(Print(lines, "2", "any", open), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure, (Failure{"test", "No space left on device"}));
  // The pass stops at the failed line: "three" and "four" are never fetched.
  EXPECT_EQ(lines.fetched, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(log->hand_overs.size(), 2u);
  EXPECT_EQ(log->releases, 1);
}

TEST_F(PrintJobTest, AFailedCloseShowsTheWriteNotice) {
  auto log = std::make_shared<TargetLog>();
  log->fail_release = true;
  const PortOpener open = [&](std::string_view) { return testing::OpenRecording(log, false); };
  // A pass counts as printed only once the port has closed without error, even if every write went
  // through.
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", "any", open), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
}

}  // namespace
}  // namespace kestrava
