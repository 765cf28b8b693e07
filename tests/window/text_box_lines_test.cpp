/*
 * Checks how TextBoxLines splits and converts a box's text, and when it reads the box again.
 * FakeBox counts the reads and carries a revision that a test must raise itself after changing the
 * text, since that number is how a change is noticed.
 */
#include "window/text_box_lines.h"

#include <gtest/gtest.h>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

// A text box that counts how often it is read.
struct FakeBox {
  std::string text;
  std::uint64_t revision = 0;
  int reads = 0;
  // Both functions hold a pointer to this box, so it must stay in place while the view is in use.
  TextBox View() {
    return {[this] {
              ++reads;
              return text;
            },
            [this] { return revision; }};
  }
};

std::vector<std::string> AllLines(FakeBox& box) {
  TextBoxLines lines(box.View());
  std::vector<std::string> handed_out;
  // An empty line is still a value and goes on; only the missing value ends the loop.
  while (const std::optional<std::string_view> line = lines.Next().value()) {
    handed_out.emplace_back(*line);
  }
  return handed_out;
}

struct BoxCase : testing::NamedRow<BoxCase> {
  const char* text;
  std::vector<std::string> lines;
};

class TextBoxLinesTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TextBoxLinesTest, HandsOutTheLinesAPassPrints) {
  FakeBox box{GetParam().text};
  EXPECT_EQ(AllLines(box), GetParam().lines);
}

// A break ends a line and does not start another: "abc\n\n" gives "abc" and one empty line, not
// two. The last row expects a single "?" for a character that code page 936 lacks.
INSTANTIATE_TEST_SUITE_P(Texts, TextBoxLinesTest,
                         ::testing::Values(BoxCase{"Empty", "", {}},
                                           BoxCase{"OneLineAndABreak", "abc\n", {"abc"}},
                                           BoxCase{"TwoBreaks", "abc\n\n", {"abc", ""}},
                                           BoxCase{"ABreakAlone", "\n", {""}},
                                           BoxCase{"WindowsBreaks", "a\r\n\r\nb", {"a", "", "b"}},
                                           BoxCase{"CodePage936", "12.5元😀", {"12.5\xD4\xAA?"}}),
                         testing::RowName());

TEST(TextBoxLinesLiveTest, ReadsTheBoxOnceWhileItDoesNotChange) {
  FakeBox box;
  for (int i = 0; i < 1000; ++i) box.text += "line\n";
  EXPECT_EQ(AllLines(box).size(), 1000u);
  EXPECT_EQ(box.reads, 1);
}

// The second call gives "B", not "A", as one line was already handed out. The third asks for line
// three of a text cut to two, so nothing is left. Three revisions make three reads.
TEST(TextBoxLinesLiveTest, ReadsTheBoxAgainAfterAChangeAndGoesOnFromTheSameLineNumber) {
  FakeBox box{"a\nb\nc\n"};
  TextBoxLines lines(box.View());
  EXPECT_EQ(lines.Next().value(), "a");
  box.text = "A\nB\nC\nD\n";
  ++box.revision;
  EXPECT_EQ(lines.Next().value(), "B");
  box.text = "A\nB\n";
  ++box.revision;
  EXPECT_EQ(lines.Next().value(), std::nullopt);
  EXPECT_EQ(box.reads, 3);
}

}  // namespace
}  // namespace kestrava
