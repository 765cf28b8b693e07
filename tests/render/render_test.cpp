/*
 * Checks the drawing of receipts at three depths: single characters from the printer font, whole
 * command streams turned into PNG files, and the pixels of one dot on paper. The stream cases draw
 * into a temporary folder, read that picture and the stored one back, and compare sizes before
 * pixels. The row names in the table at the end are also the file names of the stored pictures.
 */
#include "render/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Bytes;

TEST(PrinterFontTest, DrawsChineseAndAsciiInTheirCellsAndBlankAsNothing) {
  const Result<std::unique_ptr<TextFont>> loaded = LoadPrinterFont();
  ASSERT_TRUE(loaded) << loaded.error().reason;
  const TextFont& font = **loaded;
  const auto ink = [](const DotImage& cell) {
    int dots = 0;
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x) dots += cell.At(x, y);
    return dots;
  };
  const DotImage li = font.Draw("里", 16);
  EXPECT_EQ(li.width(), 16);
  EXPECT_EQ(li.height(), kTextHeight);
  EXPECT_GT(ink(li), 30);
  EXPECT_GT(ink(font.Draw("a", 8)), 5);
  EXPECT_EQ(ink(font.Draw(" ", 8)), 0);
}

struct Golden : testing::NamedRow<Golden> {
  std::string stream;
  int width;
};

class GoldenPreviewTest : public ::testing::TestWithParam<Golden> {};

// Set KESTRAVA_UPDATE_GOLDEN=1 to write the pictures anew after a deliberate change.
TEST_P(GoldenPreviewTest, MatchesItsPicturePixelForPixel) {
  const std::string golden = std::string(KESTRAVA_GOLDEN_DIR "/") + GetParam().name + ".png";
  testing::TempDir dir;
  const std::string drawn = (dir / "drawn.png").string();
  std::vector<std::string> problems;
  ASSERT_TRUE(WritePreviewPng(GetParam().stream, drawn, GetParam().width, problems));
  EXPECT_TRUE(problems.empty());
  if (std::getenv("KESTRAVA_UPDATE_GOLDEN")) {
    // The new picture replaces the stored one before it is read below, so a run with the variable
    // set compares the drawing with its own copy.
    std::filesystem::copy_file(drawn, golden, std::filesystem::copy_options::overwrite_existing);
  }
  RgbImage expected;
  ASSERT_TRUE(ReadPng(golden, expected)) << golden << " is missing";
  RgbImage actual;
  ASSERT_TRUE(ReadPng(drawn, actual));
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual == expected);
}

TEST(RenderPaperTest, DrawsEachDotAsARoundInkSpotInItsOwnCell) {
  DotImage paper(2, 1);
  paper.Set(1, 0);
  const RgbImage image = RenderPaper(paper, 4);
  // Each dot takes 4 pixels and a margin of 16 goes round the paper: 2 dots across give 8 + 32 =
  // 40, 1 dot down gives 4 + 32 = 36.
  ASSERT_EQ(image.width, 2 * 4 + 2 * 16);
  ASSERT_EQ(image.height, 1 * 4 + 2 * 16);
  const auto red = [&](int x, int y) {
    // Rows follow one another with three bytes a pixel, red first: at width 40, pixel (21, 17)
    // starts at (17 * 40 + 21) * 3 = 2103.
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  };
  // The unprinted dot and the margin stay paper; the printed dot is dark at its centre and
  // lighter at its corners, where the disc does not reach.
  EXPECT_EQ(red(16 + 1, 16 + 1), 252);
  EXPECT_EQ(red(0, 0), 252);
  EXPECT_EQ(red(16 + 4 + 1, 16 + 1), 38);
  EXPECT_GT(red(16 + 4, 16), 38);
}

INSTANTIATE_TEST_SUITE_P(
    Receipts, GoldenPreviewTest,
    ::testing::Values(
        Golden{"glyphs",
               Bytes("1B 31 02 <0> <1> <2> <3> <4> <5> <6> <7> <8> <9> 0D "
                     "<(> <)> <,> <-> <.> <:> <$> <K> <km> <元> <年> <月> <日> 0D"),
               160},
        Golden{"worked_examples",
               Bytes("1B 31 02 <1> <2> <.> <5> <元> 0D C0 EF B3 CC <:> <3> <km> 0D"), 96},
        Golden{
            "wrapped_receipt",
            Bytes(
                "1B 31 04 BA CF BC C6 <:> 20 <4> <1> <0> <.> <8> <8> <元> 20 28 BA AC CB B0 29 0D"),
            96}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
