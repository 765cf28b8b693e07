/*
 * Checks how ParseStream cuts printer bytes into elements, first for well-formed streams and then
 * for broken ones. The rule under all of it is that the elements' bytes, joined in order, give
 * back the stream exactly, so nothing is dropped even where it cannot be understood. A table fixes
 * the kind given to each fault, and random streams test the rule on mixtures no table would list.
 */
#include "preview/stream_parser.h"

#include <gtest/gtest.h>

#include <random>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using Kind = StreamElement::Kind;
using testing::Bytes;

// Reduces the elements to their kinds, so that one comparison checks both their number and their
// order.
std::vector<Kind> Kinds(const std::vector<StreamElement>& elements) {
  std::vector<Kind> kinds;
  for (const StreamElement& element : elements) kinds.push_back(element.kind);
  return kinds;
}

TEST(ParseStreamTest, ReadsAPassOfTheAmountExample) {
  const std::vector<StreamElement> elements =
      ParseStream(Bytes("1B 31 02 <1> <2> <.> <5> <元> 0D"));
  EXPECT_EQ(Kinds(elements), (std::vector<Kind>{Kind::kLineSpacing, Kind::kBitImage,
                                                Kind::kBitImage, Kind::kBitImage, Kind::kBitImage,
                                                Kind::kBitImage, Kind::kEndOfLine}));
  EXPECT_EQ(elements[0].spacing, 2);
  std::string glyphs;
  // Elements 1 to 5 are the images between the spacing command and the CR. The null check must
  // stop the test, as the next line reads through the pointer.
  for (std::size_t i = 1; i <= 5; ++i) {
    ASSERT_NE(elements[i].glyph, nullptr);
    glyphs += elements[i].glyph->name;
    EXPECT_TRUE(elements[i].Expected());
  }
  EXPECT_EQ(glyphs, "12.5元");
  // The spacing command takes 3 bytes and each of the five images 4 + 6 = 10, so the CR stands at
  // 3 + 50 = 53.
  EXPECT_EQ(elements[6].offset, 53u);
}

TEST(ParseStreamTest, GathersTextIntoOneElementWithItsCharacters) {
  // Single-byte and double-byte characters share one element, and the lone byte 80 reads as the
  // euro sign.
  const std::vector<StreamElement> elements = ParseStream("\xC0\xEF\xB3\xCC: a\x80\r");
  ASSERT_EQ(Kinds(elements), (std::vector<Kind>{Kind::kText, Kind::kEndOfLine}));
  EXPECT_EQ(elements[0].text, "里程: a€");
}

// Text longer than any line this tool sends is read as several elements, each of whole
// characters, which hold it all in order.
TEST(ParseStreamTest, ReadsTextLongerThanALineAsSeveralElementsOfWholeCharacters) {
  // The single "a" puts every double-byte character at an odd offset, so the length limit falls in
  // the middle of one. The first element must then stop one byte short of the limit instead of
  // splitting the character.
  std::string text = "a";
  for (int i = 0; i < 3000; ++i) text += "\xBA\xCF";  // 合
  const std::vector<StreamElement> elements = ParseStream(text);
  ASSERT_EQ(Kinds(elements), (std::vector<Kind>{Kind::kText, Kind::kText}));
  EXPECT_EQ(elements[0].bytes.size(), kLongestTextElement - 1);
  EXPECT_EQ(elements[0].bytes + elements[1].bytes, text);
  EXPECT_EQ(elements[1].offset, elements[0].bytes.size());
}

// In each row the fault comes last, so the test can look for it in the final element.
struct Malformed : testing::NamedRow<Malformed> {
  std::string stream;
  std::vector<Kind> kinds;
};

class ParseMalformedStreamTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(ParseMalformedStreamTest, FlagsWhatThisToolNeverSends) {
  const std::vector<StreamElement> elements = ParseStream(GetParam().stream);
  EXPECT_EQ(Kinds(elements), GetParam().kinds);
  std::string joined;
  for (const StreamElement& element : elements) joined += element.bytes;
  EXPECT_EQ(joined, GetParam().stream);
  // Needs at least one element, which holds because no row has an empty stream.
  EXPECT_FALSE(elements.back().Expected());
}

// The kind alone does not tell whether an element is expected: the last row is a complete image of
// 2 columns, so it is a kBitImage, but it matches no glyph. An ESC with nothing after it and a
// spacing command without its value are both cut short, not unknown.
INSTANTIATE_TEST_SUITE_P(
    Streams, ParseMalformedStreamTest,
    ::testing::Values(Malformed{"EscAtEnd", "a\x1B", {Kind::kText, Kind::kCutShort}},
                      Malformed{"SpacingCutShort",
                                "\x1B"
                                "1",
                                {Kind::kCutShort}},
                      Malformed{"ImageHeaderCutShort", Bytes("1B 4B 06"), {Kind::kCutShort}},
                      Malformed{
                          "ImageColumnsCutShort", Bytes("1B 4B 06 00 01 02"), {Kind::kCutShort}},
                      Malformed{"UnknownCommand", "\x1B@", {Kind::kUnknownCommand}},
                      Malformed{"LineFeed", "a\n", {Kind::kText, Kind::kStrayLineFeed}},
                      Malformed{"Bell", "\x07", {Kind::kControl}},
                      Malformed{"LoneLeadByte", "a\x81", {Kind::kText, Kind::kInvalidText}},
                      Malformed{"FF", "\xFF", {Kind::kInvalidText}},
                      Malformed{"ImageOfNoGlyph", Bytes("1B 4B 02 00 FF FF"), {Kind::kBitImage}}),
    testing::RowName());

// The declared count stays at 6 as the header gives it, while columns holds just the two bytes
// that came. The gap between them is what a reader can report.
TEST(ParseStreamTest, ReadsACutShortImageAsFarAsItGoes) {
  const std::vector<StreamElement> elements = ParseStream(Bytes("1B 4B 06 00 01 02"));
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].declared_columns, 6u);
  EXPECT_EQ(elements[0].columns, "\x01\x02");
}

TEST(ParseStreamTest, AnyBytesAreSplitIntoElementsThatHoldThemAll) {
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> length(0, 80);
  // Bytes from a small alphabet make commands and double-byte characters likely.
  const std::string alphabet = std::string(
      "\x1B"
      "1K\x00\x01\x06\x0C\r\n\x81\xD4\xAA\xFF\x80 a",
      17);
  // Both ends of the range are included, hence the - 1.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    // The length is drawn once, when the loop starts. A length of 0 gives an empty stream, for
    // which no element may come back.
    for (int i = length(random); i > 0; --i) stream += alphabet[pick(random)];
    std::string joined;
    for (const StreamElement& element : ParseStream(stream)) {
      // An empty element would leave the joined bytes unchanged, so the comparison below could not
      // notice it.
      EXPECT_FALSE(element.bytes.empty());
      joined += element.bytes;
    }
    ASSERT_EQ(joined, stream) << testing::Hex(stream);
  }
}

}  // namespace
}  // namespace kestrava
