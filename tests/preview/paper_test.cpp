/*
 * Lays streams out on paper made of dots and checks what is drawn, how wide each line is, how tall
 * the paper gets and which problems are reported. OutlineFont stands in for a real font, so text
 * takes its cell's width and the results depend on the layout alone. Glyph images need no font:
 * their columns come from the stream itself, so their dots are compared directly.
 */
#include "preview/paper.h"

#include <gtest/gtest.h>

#include "support/expected_glyphs.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Bytes;

// A font that draws every character as the outline of its cell, so layout tests do not depend on
// a real font's shapes.
class OutlineFont final : public TextFont {
 public:
  // Ignores the character and keeps to the width the layout asks for, so a wrong cell width shows
  // up in line_widths.
  DotImage Draw(std::string_view, int width) const override {
    DotImage cell(width, kTextHeight);
    for (int x = 0; x < width; ++x) cell.Set(x, 0), cell.Set(x, kTextHeight - 1);
    for (int y = 0; y < kTextHeight; ++y) cell.Set(0, y), cell.Set(width - 1, y);
    return cell;
  }
};

PrintedPaper Print(const std::string& stream, int width = kDefaultPaperWidth) {
  return PrintOnPaper(stream, OutlineFont(), width);
}

// Gives the rows from top to bottom, X for a set dot and a full stop for a blank one, each row
// ended by a newline, so that a mismatch is readable in the test's output.
std::string Picture(const DotImage& image, int left, int top, int width, int height) {
  std::string picture;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) picture += image.At(x, y) ? 'X' : '.';
    picture += '\n';
  }
  return picture;
}

// The glyph's 8 rows start at kBandTop within the taller text line. The six blank rows expected
// below are the rows above the band.
TEST(PrintOnPaperTest, DrawsTheDigitOneWithItsFlagUpperLeftAndItsFootOnRowSeven) {
  const PrintedPaper printed = Print(Bytes("1B 31 00 <1> 0D"));
  EXPECT_EQ(Picture(printed.paper, 0, kBandTop, 6, 8), testing::kDigitOnePicture);
  // Nothing above the band.
  EXPECT_EQ(Picture(printed.paper, 0, 0, 6, kBandTop),
            "......\n......\n......\n......\n......\n......\n");
}

// The zero byte of the spacing command is added as a separate string, because a literal would end
// at it.
TEST(PrintOnPaperTest, NoGlyphEverSetsTheBottomDotOfTheBand) {
  for (const Glyph& glyph : GlyphTable) {
    SCOPED_TRACE(std::string(glyph.name));
    std::string stream =
        "\x1B"
        "1" +
        std::string(1, '\0');
    std::string spelled = "<";
    spelled += glyph.name;
    spelled += ">";
    stream += Bytes(spelled);
    stream += '\r';
    const PrintedPaper printed = Print(stream);
    // Without this count a glyph that drew nothing at all would pass the check of the bottom row.
    int ink = 0;
    for (int x = 0; x < printed.paper.width(); ++x) {
      EXPECT_FALSE(printed.paper.At(x, kBandTop + 7)) << "column " << x;
      for (int y = 0; y < kTextHeight; ++y) ink += printed.paper.At(x, y);
    }
    EXPECT_GT(ink, 0);
  }
}

// line_widths has one entry for each line as laid out, in dots, so a wrapped line counts as two.
// The height takes in the gap after each line.
struct SizeCase : testing::NamedRow<SizeCase> {
  std::string stream;
  int width;
  std::vector<int> line_widths;
  int height;
};

class PrintOnPaperSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PrintOnPaperSizeTest, LaysOutLinesAsThePrinterDoes) {
  const PrintedPaper printed = Print(GetParam().stream, GetParam().width);
  EXPECT_EQ(printed.line_widths, GetParam().line_widths);
  EXPECT_EQ(printed.paper.width(), GetParam().width);
  EXPECT_EQ(printed.paper.height(), GetParam().height);
}

// The text height is 16, so two empty lines at spacing 5 are 2 * (16 + 5) = 42 dots. On 40 dots
// two Chinese characters take 32, and a third would need 48, so it moves down whole. The image of
// 28 hex, 40 columns, is split instead into 32 and 8.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PrintOnPaperSizeTest,
    ::testing::Values(
        // Five 6-column glyphs, one line of the text height plus a gap of 2.
        SizeCase{"Amount", Bytes("1B 31 02 <1> <2> <.> <5> <元> 0D"), 384, {30}, 18},
        // Two Chinese characters of 16, colon and 3 of 6, km of 12.
        SizeCase{"Mileage", Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D"), 384, {56}, 18},
        SizeCase{"EmptyLinesStillFeed", Bytes("1B 31 05 0D 0D"), 384, {0, 0}, 42},
        SizeCase{"AsciiIsHalfWidth", Bytes("1B 31 00 61 62 63 0D"), 384, {24}, 16},
        // Six glyphs of 6 on a 32-dot roll: five fit, the sixth wraps whole.
        SizeCase{"GlyphsWrap", Bytes("1B 31 00 <1> <2> <3> <4> <5> <6> 0D"), 32, {30, 6}, 32},
        SizeCase{"ChineseWraps", Bytes("1B 31 00 C0 EF B3 CC C0 EF 0D"), 40, {32, 16}, 32},
        SizeCase{"WideImageWrapsByColumn",
                 Bytes("1B 31 00 1B 4B 28 00") + std::string(40, '\x10') + "\r",
                 32,
                 {32, 8},
                 32},
        SizeCase{"LineFeedFeeds", Bytes("1B 31 00 61 0A 62 0D"), 384, {8, 8}, 32},
        SizeCase{"NoFinalCr", Bytes("1B 31 00 61"), 384, {8}, 16}),
    testing::RowName());

// Offsets count from 0: a is 0, ESC 40 is 1 and 2, b is 3, the control byte is 4. The skipped
// bytes take no room: three letters of 8 dots make 24. The literal is split before c, which would
// otherwise be read as part of the hex escape.
TEST(PrintOnPaperTest, ReportsWhatThisToolNeverSendsAndWhere) {
  const PrintedPaper printed = Print(
      "a\x1B@b\x07"
      "c");
  EXPECT_EQ(printed.problems,
            (std::vector<std::string>{
                "byte 1: unknown command ESC 40 (unexpected, skipped)",
                "byte 4: control byte (unexpected, skipped)",
                "the stream ends without a CR: the last line is shown, but a printer would hold "
                "it back"}));
  EXPECT_EQ(printed.line_widths, std::vector<int>{24});
}

TEST(PrintOnPaperTest, AStreamOfThisToolHasNoProblems) {
  EXPECT_TRUE(Print(Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D 0D")).problems.empty());
}

}  // namespace
}  // namespace kestrava
