#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// A small tool's command line, with a rule of each kind.
struct SmallTool {
  std::string port;
  std::string spacing;
  std::vector<std::string> list;
  std::string serve;
  bool flag = false;
  std::string file;

  CommandLine Line() {
    CommandLine line{"tool", "", "", {}, kHelpWidth};
    line.options = {{"--port", "", &port, "NAME"},
                    {"--spacing", "", &spacing, "TEXT"},
                    {"--list", "an item", &list, "ITEM"},
                    {"--serve", "", &serve, "[ADDRESS]", nullptr, false, "here"},
                    {"--flag", "a flag", &flag},
                    {"FILE", "", &file}};
    line.rules = {{{"--list"},
                   OptionRule::Kind::kNeeds,
                   {"--serve"},
                   [](std::string_view option, std::string_view other) {
                     return std::string(option) + " wants " + std::string(other);
                   }},
                  {{"--flag"},
                   OptionRule::Kind::kExcludes,
                   {"--port", "FILE"},
                   [](std::string_view option, std::string_view other) {
                     return std::string(option) + " refuses " + std::string(other);
                   }}};
    return line;
  }
};

struct ParseCase : testing::NamedRow<ParseCase> {
  std::vector<std::string> args;
  const char* said;
};

class ParseArgumentsTest : public ::testing::TestWithParam<ParseCase> {};

// A wrong command line is named in the tool's words, whichever of the library's errors found it.
TEST_P(ParseArgumentsTest, NamesWhatIsWrongInTheToolsWords) {
  SmallTool tool;
  std::ostringstream out;
  std::ostringstream err;
  const ParsedArguments parsed = ParseArguments(tool.Line(), GetParam().args, out, err);
  EXPECT_EQ(parsed.done, ExitStatus::kBadInput);
  EXPECT_EQ(err.str(), "tool: " + std::string(GetParam().said) + "\nTry 'tool --help'.\n");
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseArgumentsTest,
    ::testing::Values(
        ParseCase{"ValueMissingAtTheEnd", {"--port"}, "--port: no NAME given"},
        ParseCase{"ListValueMissingAtTheEnd", {"--list"}, "--list: no ITEM given"},
        // An option's value is the argument after it, even one that names an option.
        ParseCase{"AValueThatNamesAnOption",
                  {"--spacing", "--port", "--port", "a", "--port", "b"},
                  "--port is given 2 times; it takes one value"},
        // After "--" no argument is an option, the last one included.
        ParseCase{"AnOptionsNameAfterTheEnd",
                  {"--port", "a", "--port", "b", "--", "--port"},
                  "--port is given 2 times; it takes one value"},
        ParseCase{"ANeedUnmet", {"--list", "x"}, "--list wants --serve"},
        ParseCase{"AnExclusionBroken", {"--flag", "f.txt"}, "--flag refuses FILE"},
        ParseCase{"TheFirstOtherOfABrokenRule",
                  {"f.txt", "--port", "p", "--flag"},
                  "--flag refuses --port"},
        // What the library could not place is named before any rule, as without the rules.
        ParseCase{"AnUnknownOptionBeforeABrokenRule",
                  {"--flag", "f.txt", "--bogus"},
                  "unknown option --bogus"},
        ParseCase{"AnArgumentTooManyBeforeABrokenRule",
                  {"--flag", "f.txt", "g.txt"},
                  "unexpected argument 'g.txt'"}),
    testing::RowName());

// The help says in its own words which options go together, never in the library's.
TEST(ParseArgumentsHelpTest, LeavesTheRulesToTheHelpsOwnWords) {
  SmallTool tool;
  std::ostringstream out;
  std::ostringstream err;
  const ParsedArguments parsed = ParseArguments(tool.Line(), {"--help"}, out, err);
  EXPECT_EQ(parsed.done, ExitStatus::kPrinted);
  EXPECT_NE(out.str().find("\n  --list ITEM ...   an item\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\n  --flag            a flag\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Needs"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Excludes"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace kestrava
