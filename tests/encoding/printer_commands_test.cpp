/*
 * Checks the exact bytes that glyphs and line spacing put on a sink, and how the glyph columns are
 * drawn. Table entries are compared one by one with a list of expected glyphs, then sent into a
 * recording sink that keeps both the bytes and the size of each write. The drawing tests read the
 * columns directly, without a sink.
 */
#include "encoding/printer_commands.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include <set>
#include <string>

#include "support/expected_glyphs.h"
#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::RecordingSink;

TEST(GlyphTableTest, HoldsEveryGlyphInOrderWithItsTriggersAndColumns) {
  const std::vector<testing::ExpectedGlyph>& expected = testing::ExpectedGlyphs();
  // Stops the test on a mismatch, because the loop uses one index for both lists and would read
  // past the end of a shorter expected list.
  ASSERT_EQ(GlyphTable.size(), expected.size());
  for (std::size_t i = 0; i < GlyphTable.size(); ++i) {
    const Glyph& glyph = GlyphTable[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + std::string(expected[i].name));
    EXPECT_EQ(glyph.name, expected[i].name);
    std::vector<std::string> triggers;
    for (std::size_t t = 0; t < glyph.trigger_count; ++t) {
      const auto [first, second] = glyph.triggers[t];
      std::string trigger(1, static_cast<char>(first));
      // A zero second byte marks a trigger of one byte. Appending it would leave a NUL in the
      // string and break the comparison.
      if (second != 0) trigger += static_cast<char>(second);
      triggers.push_back(trigger);
    }
    EXPECT_EQ(triggers, expected[i].triggers);

    RecordingSink sink;
    SendGlyph(sink, glyph);
    EXPECT_EQ(Hex(sink.All()), expected[i].command);
    // The command head and the columns go out as two writes, so a glyph of 12 columns gives sizes
    // 4 and 12.
    EXPECT_EQ(sink.Sizes(), (std::vector<std::size_t>{4, glyph.column_count}));
  }
}

TEST(GlyphTableTest, DrawsInTheTopSevenDotsWithBlankSpacingColumns) {
  for (const Glyph& glyph : GlyphTable) {
    SCOPED_TRACE(std::string(glyph.name));
    // Bit 0 is the lowest of the eight dots.
    for (unsigned char column : glyph.Columns()) EXPECT_EQ(column & 0x01, 0);
    EXPECT_EQ(glyph.Columns().back(), 0x00);
  }
  const Glyph& km = GlyphTable[10];
  ASSERT_EQ(km.column_count, 12u);
  EXPECT_EQ(km.columns[5], 0x00);
}

TEST(GlyphTableTest, DrawsTheDigitOneWithItsFlagAtTheUpperLeftAndItsFootOnRowSeven) {
  // Row r (from 0 at the top) of column c is bit 7 - r of that column.
  std::string picture;
  for (int row = 0; row < 8; ++row) {
    for (unsigned char column : GlyphTable[1].Columns()) {
      // Bit 7 is the top dot: a column of 0x40 puts its X on row 1.
      picture += (column >> (7 - row)) & 1 ? 'X' : '.';
    }
    picture += '\n';
  }
  EXPECT_EQ(picture, testing::kDigitOnePicture);
}

struct SpacingCase : testing::NamedRow<SpacingCase> {
  std::int32_t spacing;
  const char* bytes;
};

class SendLineSpacingTest : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SendLineSpacingTest, SendsTheLowEightBitsInOneWriteOfThreeBytes) {
  RecordingSink sink;
  SendLineSpacing(sink, GetParam().spacing);
  EXPECT_EQ(Hex(sink.All()), GetParam().bytes);
  EXPECT_EQ(sink.Sizes(), std::vector<std::size_t>{3});
}

// Only the low byte survives: 300 is 0x12C and sends 2C, -1 sends FF, and INT32_MIN, 0x80000000,
// sends 00.
INSTANTIATE_TEST_SUITE_P(Spacings, SendLineSpacingTest,
                         ::testing::Values(SpacingCase{"Zero", 0, "1B 31 00"},
                                           SpacingCase{"Default", 2, "1B 31 02"},
                                           SpacingCase{"Ten", 10, "1B 31 0A"},
                                           SpacingCase{"Max", 255, "1B 31 FF"},
                                           SpacingCase{"Wraps256", 256, "1B 31 00"},
                                           SpacingCase{"Wraps300", 300, "1B 31 2C"},
                                           SpacingCase{"MinusOne", -1, "1B 31 FF"},
                                           SpacingCase{"Int32Min", INT32_MIN, "1B 31 00"}),
                         testing::RowName());

}  // namespace
}  // namespace kestrava
