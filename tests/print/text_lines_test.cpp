/*
 * Pins down how SplitTextLines cuts a text into lines, with each row of a table run as one case. A
 * line feed ends a line rather than standing between two, so what follows the last one makes a
 * line only if it is not empty. A carriage return is dropped only when a line feed follows it
 * directly.
 */
#include "print/text_lines.h"

#include <gtest/gtest.h>

#include "support/row_name.h"
#include "support/text.h"

namespace kestrava {
namespace {

struct SplitCase : testing::NamedRow<SplitCase> {
  const char* text;
  std::vector<std::string> lines;
};

class SplitTextLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextLinesTest, SplitsAsTheTextBoxDoes) {
  EXPECT_EQ(testing::SplitTextLines(GetParam().text), GetParam().lines);
}

// In TwoTrailingBreaks the first line feed ends abc and the second ends a line with nothing in it,
// hence the empty string.
INSTANTIATE_TEST_SUITE_P(Texts, SplitTextLinesTest,
                         ::testing::Values(SplitCase{"Empty", "", {}},
                                           SplitCase{"NoBreak", "abc", {"abc"}},
                                           SplitCase{"TrailingBreak", "abc\n", {"abc"}},
                                           SplitCase{"TwoTrailingBreaks", "abc\n\n", {"abc", ""}},
                                           SplitCase{"OneBreak", "\n", {""}},
                                           SplitCase{"TwoBreaks", "\n\n", {"", ""}},
                                           SplitCase{"EmptyLineInside", "a\n\nb", {"a", "", "b"}},
                                           SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                                           SplitCase{"LoneCrStaysInTheLine", "a\rb\n", {"a\rb"}},
                                           SplitCase{"CrAtEndWithoutLf", "a\r", {"a\r"}}),
                         testing::RowName());

}  // namespace
}  // namespace kestrava
