/*
 * Draws with the real Qt fonts and checks the result in two ways. QtTextFont is asked for single
 * characters, whose cell size and number of set dots are checked loosely, since shapes differ
 * between fonts. WritePreviewPng then draws whole receipts, which must equal stored pictures dot
 * for dot.
 */
#include "preview/render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cstdlib>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Bytes;

TEST(QtTextFontTest, DrawsChineseAndAsciiInTheirCellsAndBlankAsNothing) {
  const QtTextFont font;
  // Counts the set dots. The bounds used below only tell a drawn character from an empty cell.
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

struct Golden {
  const char* name;
  std::string stream;
  int width;
  friend void PrintTo(const Golden& row, std::ostream* os) { *os << row.name; }
};

class GoldenPreviewTest : public ::testing::TestWithParam<Golden> {};

// Set KESTRAVA_UPDATE_GOLDEN=1 to write the pictures anew after a deliberate change.
TEST_P(GoldenPreviewTest, MatchesItsPicturePixelForPixel) {
  const QString golden =
      QStringLiteral(KESTRAVA_GOLDEN_DIR "/%1.png").arg(QString::fromUtf8(GetParam().name));
  testing::TempDir dir;
  const QString drawn = QString::fromStdString((dir / "drawn.png").string());
  std::vector<std::string> problems;
  // Drawn into a temporary folder first, so the stored picture changes only when an update is
  // asked for.
  ASSERT_TRUE(WritePreviewPng(GetParam().stream, drawn, GetParam().width, problems));
  EXPECT_TRUE(problems.empty());
  if (std::getenv("KESTRAVA_UPDATE_GOLDEN")) {
    // QFile::copy does not overwrite, so the old picture has to go first. The comparison below
    // still runs after an update.
    QFile::remove(golden);
    ASSERT_TRUE(QFile::copy(drawn, golden));
  }
  const QImage expected(golden);
  ASSERT_FALSE(expected.isNull()) << golden.toStdString() << " is missing";
  const QImage actual(drawn);
  ASSERT_EQ(actual.size(), expected.size());
  // Both are brought to one pixel format, so only colours count and not how each PNG stores them.
  EXPECT_TRUE(actual.convertToFormat(QImage::Format_RGB32) ==
              expected.convertToFormat(QImage::Format_RGB32));
}

// In the wrapped receipt, two characters, a colon, a blank, seven glyphs and a blank take 32 + 6 +
// 8 + 42 + 8 = 96 dots, the full width, so the bracketed word falls on a second line.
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
