/*
 * Feeds text to InputLines both as a seekable file and as a pipe that can be read once, and checks
 * the lines, warnings and errors that come out. ReadAll plays the pass: it calls CheckAhead first,
 * then Next until the lines end or an error comes. The two sources differ in when bad UTF-8 shows:
 * a file is refused before its first line, while a pipe hands out the lines ahead of a fault that
 * lies beyond its first block. Utf8Check is also tested alone, on blocks cut by hand.
 */
#include "pass/input_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "print/text_lines.h"
#include "support/recording.h"
#include "support/row_name.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Hex;

// Taken from the class, so that the split tests still hit the boundary if the block size changes.
constexpr std::size_t kBlock = InputLines::kBlockSize;

// A stream that can be read only once, as a pipe can.
class PipeBuffer final : public std::stringbuf {
 public:
  explicit PipeBuffer(const std::string& text) : std::stringbuf(text) {}

 protected:
  // A position of -1 is how a stream buffer reports a failed seek, so both asking for the position
  // and moving it fail, as on a real pipe.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

// Every line a source hands out, and every warning it gives, read as a pass would read them.
struct Reading {
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
  std::optional<std::string> error;
  // Counted from one; it stays 0 when there was no error.
  std::size_t error_line = 0;
};

Reading ReadAll(const std::string& text, bool pipe, bool gbk = false) {
  Reading reading;
  PipeBuffer pipe_buffer(text);
  std::istringstream file(text);
  std::istream pipe_stream(&pipe_buffer);
  // Both streams exist, but only the chosen one is read; the conditional yields a std::istream
  // reference to it.
  InputLines lines(pipe ? pipe_stream : file, "the input", gbk,
                   [&](const std::string& warning) { reading.warnings.push_back(warning); });
  // Returns a copy of what was gathered so far, so a test can still count the lines handed out
  // before the error.
  const auto failed = [&reading](const InputError& error) {
    reading.error = error.reason;
    reading.error_line = error.line;
    return reading;
  };
  if (const Result<void, InputError> checked = lines.CheckAhead(); !checked) {
    return failed(checked.error());
  }
  for (;;) {
    // The result has two layers: no value outside is an error, no value inside is the end of the
    // input, and an empty line is neither.
    const NextLine line = lines.Next();
    if (!line) return failed(line.error());
    if (!*line) return reading;
    reading.lines.emplace_back(**line);
  }
}

// Lines of ASCII of a given length each, so that a test knows where every block ends.
std::string AsciiLines(std::size_t count, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::string(length, 'a') + "\n";
  return text;
}

struct SplitCase : testing::NamedRow<SplitCase> {
  std::string before;  // fills the first block up to the split
  std::string across;  // what the end of the first block cuts in two
};

class InputLinesAcrossBlocksTest : public ::testing::TestWithParam<SplitCase> {};

// Whatever a block boundary cuts, the lines come out as if the text had been read whole.
TEST_P(InputLinesAcrossBlocksTest, HandsOutTheSameLinesAsAWholeReading) {
  for (std::size_t shift = 0; shift < GetParam().across.size(); ++shift) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift << (pipe ? ", pipe" : ", file"));
      // Filler, line break and before add up to kBlock - shift bytes, so the first block ends
      // shift bytes into across. With "元元元", nine bytes long, shift 1 leaves one byte of the first
      // character in the first block and two in the next.
      const std::string filler(kBlock - GetParam().before.size() - 1 - shift, 'x');
      const std::string text = filler + "\n" + GetParam().before + GetParam().across + "\nend\n";
      const Reading reading = ReadAll(text, pipe);
      ASSERT_FALSE(reading.error) << *reading.error;
      std::vector<std::string> expected;
      for (const std::string& line : testing::SplitTextLines(text))
        expected.push_back(testing::ToCp936(line)->bytes);
      ASSERT_EQ(reading.lines.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Hex(reading.lines[i]), Hex(expected[i])) << "line " << i + 1;
      }
    }
  }
}

// At shift 1 the CrLf row parts the CR from its LF, which must still make one break, and the
// LineBreak row parts two breaks with an empty line between them.
INSTANTIATE_TEST_SUITE_P(Splits, InputLinesAcrossBlocksTest,
                         ::testing::Values(SplitCase{"ChineseCharacter", "合计: ", "元元元"},
                                           SplitCase{"FourByteCharacter", "x", "😀😀"},
                                           SplitCase{"CrLf", "line one", "\r\nline two"},
                                           SplitCase{"LineBreak", "abc", "\n\ndef"}),
                         testing::RowName());

TEST(InputLinesTest, DropsAByteOrderMarkAtTheStartOnly) {
  // The literals are split after each mark because a and b are hex digits and would otherwise be
  // read as part of the \xBF escape.
  const Reading reading = ReadAll(
      "\xEF\xBB\xBF"
      "a\n\xEF\xBB\xBF"
      "b\n",
      false);
  EXPECT_EQ(reading.lines, (std::vector<std::string>{"a", "?b"}));
  EXPECT_EQ(reading.warnings,
            std::vector<std::string>{"line 2: U+FEFF '\xEF\xBB\xBF' has no code page 936 form and "
                                     "prints as ?"});
}

TEST(InputLinesTest, TakesGbkAsItIs) {
  // C0 EF is refused as UTF-8 in the tests further down; with gbk set the bytes pass unchanged and
  // only the line ends are taken off.
  const Reading reading = ReadAll("12.5\xD4\xAA\r\n\xC0\xEF\n", false, true);
  EXPECT_EQ(reading.lines, (std::vector<std::string>{"12.5\xD4\xAA", "\xC0\xEF"}));
}

TEST(InputLinesTest, NamesTheLineOfEveryCharacterItCannotPrintAcrossChunks) {
  std::string text = AsciiLines(2000, 40) + "😀\n" + AsciiLines(2000, 40) + "한 😀\n";
  const Reading reading = ReadAll(text, true);
  ASSERT_FALSE(reading.error);
  EXPECT_EQ(reading.warnings,
            (std::vector<std::string>{
                "line 2001: U+1F600 '😀' has no code page 936 form and prints as ?",
                "line 4002: U+D55C '한' has no code page 936 form and prints as ?",
                "line 4002: U+1F600 '😀' has no code page 936 form and prints as ?"}));
}

// However long a line, only a bounded start of it is held; it still prints cut to the limit, and
// the lines after it are whole.
TEST(InputLinesTest, KeepsOnlyTheStartOfALineLongerThanSeveralBlocks) {
  std::string long_line;
  while (long_line.size() < 3 * kBlock) long_line += "元a";
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    const Reading reading = ReadAll("first\n" + long_line + "\nlast", pipe);
    ASSERT_FALSE(reading.error);
    ASSERT_EQ(reading.lines.size(), 3u);
    EXPECT_EQ(reading.lines[0], "first");
    EXPECT_LE(reading.lines[1].size(), InputLines::kKeptLineBytes);
    // Each "元a" shrinks from four bytes in UTF-8 to three in code page 936, D4 AA 61, so six bytes
    // show two whole pairs.
    EXPECT_EQ(Hex(reading.lines[1].substr(0, 6)), "D4 AA 61 D4 AA 61");
    EXPECT_EQ(reading.lines[2], "last");
    EXPECT_EQ(reading.warnings,
              std::vector<std::string>{"line 2 is longer than 4096 bytes; only its first 4095 are "
                                       "printed"});
  }
}

TEST(InputLinesTest, RefusesAFileWithBadUtf8AnywhereBeforeHandingOutALine) {
  const std::string text = AsciiLines(3000, 40) + "ok \xC0\xEF\n" + AsciiLines(10, 4);
  PipeBuffer unused("");
  std::istringstream file(text);
  InputLines lines(file, "the input", false, [](const std::string&) {});
  // Next is never called: for a file, CheckAhead alone must reach the fault, 123000 bytes in. The
  // byte is counted from one within its line, so C0 after "ok " is byte 4.
  const Result<void, InputError> checked = lines.CheckAhead();
  ASSERT_FALSE(checked) << "no error";
  EXPECT_EQ(checked.error().reason,
            "line 3001 is not valid UTF-8 (byte 4); if the text is GBK, use --encoding gbk");
  EXPECT_EQ(checked.error().line, 3001u);
}

TEST(InputLinesTest, HandsOutEveryLineOfAPipeBeforeItsFirstBadOne) {
  const std::string text = AsciiLines(3000, 40) + "ok \xC0\xEF\n" + AsciiLines(10, 4);
  const Reading reading = ReadAll(text, true);
  ASSERT_TRUE(reading.error);
  EXPECT_EQ(*reading.error,
            "line 3001 is not valid UTF-8 (byte 4); if the text is GBK, use --encoding gbk");
  EXPECT_EQ(reading.error_line, 3001u);
  EXPECT_EQ(reading.lines.size(), 3000u);
}

TEST(InputLinesTest, RefusesBadUtf8InAPipesFirstBlockBeforeHandingOutALine) {
  // The fault lies in the first block, which CheckAhead covers even for a pipe, so not even "fine"
  // is handed out.
  const Reading reading = ReadAll("fine\nbad \xFF\n", true);
  EXPECT_EQ(*reading.error,
            "line 2 is not valid UTF-8 (byte 5); if the text is GBK, use --encoding gbk");
  EXPECT_TRUE(reading.lines.empty());
}

struct FaultCase : testing::NamedRow<FaultCase> {
  std::vector<std::string> blocks;
  std::size_t line;
  std::size_t byte;
};

class Utf8CheckTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Utf8CheckTest, FindsTheFirstFaultWithItsLineAndByte) {
  Utf8Check check;
  std::optional<Utf8Check::Fault> fault;
  for (std::size_t i = 0; i < GetParam().blocks.size() && !fault; ++i) {
    // The second argument is true for the last block only. It turns an unfinished character at the
    // end into a fault; before that, its missing bytes may still come.
    fault = check.Feed(GetParam().blocks[i], i + 1 == GetParam().blocks.size());
  }
  if (GetParam().line == 0) {
    EXPECT_FALSE(fault);
  } else {
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->line, GetParam().line);
    EXPECT_EQ(fault->byte, GetParam().byte);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Utf8CheckTest,
    ::testing::Values(FaultCase{"WellFormed", {"元\n", "a😀"}, 0, 0},
                      FaultCase{"CharacterSplitTwoOne", {"a\xE5\x85", "\x83\n"}, 0, 0},
                      FaultCase{
                          "CharacterSplitOverThreeBlocks", {"\xF0\x9F", "\x98", "\x80"}, 0, 0},
                      FaultCase{"BadByteInSecondBlock", {"ab\ncd", "e\xFF"}, 2, 4},
                      FaultCase{"CutShortByTheEnd", {"ab\n元\xE5\x85"}, 2, 4},
                      FaultCase{"SplitCharacterWithABadEnd", {"x\n\xE5\x85", "a"}, 2, 1},
                      FaultCase{"LoneContinuationAfterBreak", {"a\n", "\x80"}, 2, 1},
                      FaultCase{"LongLineOverBlocks", {"aaaa", "aaaa", "a\xC0\x80"}, 1, 10}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
