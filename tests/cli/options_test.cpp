#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/row_name.h"

namespace kestrava {
namespace {

struct WrapCase : testing::NamedRow<WrapCase> {
  const char* text;
  std::size_t width;
  const char* expected;
};

class WrappedTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedTest, BreaksWhereATerminalReaderExpects) {
  EXPECT_EQ(Wrapped(GetParam().text, GetParam().width), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrappedTest,
    ::testing::Values(
        WrapCase{"EnglishAtBlanks", "the port to print on", 11, "the port to\nprint on"},
        WrapCase{"ALongWordStaysWhole", "tcp://HOST[:PORT] a", 8, "tcp://HOST[:PORT]\na"},
        // Each Chinese character takes two columns, and a line may break between two of them.
        WrapCase{"ChineseByColumns", "行间距单位为点", 8, "行间距单\n位为点"},
        WrapCase{"ChineseAfterLatin", "默认LPT1端口", 8, "默认LPT1\n端口"},
        // Closing punctuation never starts a line; it goes with the character before it.
        WrapCase{"CommaStaysBehind", "甲乙丙，丁戊", 6, "甲乙\n丙，丁\n戊"},
        WrapCase{"FullStopStaysBehind", "甲乙丙。", 6, "甲乙\n丙。"},
        // Opening punctuation never ends a line.
        WrapCase{"BracketGoesAhead", "甲乙（丙）", 6, "甲乙\n（丙）"},
        WrapCase{"BlankBetweenChinese", "元 年 月 日", 5, "元 年\n月 日"}),
    testing::RowName());

class WrappedParagraphsTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedParagraphsTest, ReflowsEachParagraphAndListItemToTheWidth) {
  EXPECT_EQ(WrappedParagraphs(GetParam().text, GetParam().width), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrappedParagraphsTest,
    ::testing::Values(
        WrapCase{"LinesOfAParagraphJoin", "one two\nthree four", 14, "one two three\nfour"},
        WrapCase{"ABlankLineEndsAParagraph", "one\n\ntwo", 20, "one\n\ntwo"},
        // An item's text goes on under its own, five columns in.
        WrapCase{"ItemsHangUnderTheirText",
                 "Exit status:\n  0  done and nothing said\n  1  a notice", 17,
                 "Exit status:\n  0  done and\n     nothing said\n  1  a notice"},
        // A translation's line broken between two Chinese characters joins without a blank.
        WrapCase{"ChineseLinesJoinWithoutABlank", "甲乙\n丙丁 end\nof it", 40,
                 "甲乙丙丁 end of it"}),
    testing::RowName());

TEST(ColumnsOfTest, CountsWideCharactersTwice) {
  EXPECT_EQ(ColumnsOf("abc"), 3u);
  EXPECT_EQ(ColumnsOf("元年"), 4u);
  EXPECT_EQ(ColumnsOf("¥1"), 2u);
  EXPECT_EQ(ColumnsOf("（默认）"), 8u);
  EXPECT_EQ(ColumnsOf("\xE5"), 1u);
}

TEST(UsageErrorTest, NamesTheProgramAndPointsToItsHelp) {
  std::ostringstream err;
  EXPECT_EQ(UsageError("kestrava-print", "unknown option -x", err), ExitStatus::kBadInput);
  EXPECT_EQ(err.str(), "kestrava-print: unknown option -x\nTry 'kestrava-print --help'.\n");
}

}  // namespace
}  // namespace kestrava
