/*
 * Pins down how UTF-8 is read one character at a time, including broken and unfinished input.
 * DecodeUtf8 is strict and reports a refusal as length 0, while NextCharacter always moves on,
 * taking a byte that starts no whole character by itself. WholeCharacters and CharacterStart find
 * character boundaries, the first at the end of a text that may still grow, the second around a
 * given byte.
 */
#include "encoding/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "support/row_name.h"

namespace kestrava {
namespace {

struct DecodeCase : testing::NamedRow<DecodeCase> {
  std::string_view bytes;
  char32_t code_point;
  std::size_t length;  // 0: refused
};

class DecodeUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, ReadsWellFormedCharactersAndRefusesEverythingElse) {
  const Decoded decoded = DecodeUtf8(GetParam().bytes, 0);
  EXPECT_EQ(decoded.length, GetParam().length);
  // Refusal shows in the length alone, since the NUL row is a valid character with code point 0.
  // The code point of a refused row is not compared.
  if (GetParam().length != 0) {
    EXPECT_EQ(decoded.code_point, GetParam().code_point);
  }
}

// Refused rows sit just past the limits: F4 90 80 80 would be U+110000, E0 9F BF would be U+07FF,
// which fits in two bytes, and ED A0 80 would be the surrogate U+D800. The NUL row gives its
// length because a view made from a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8Test,
    ::testing::Values(DecodeCase{"Ascii", "A", U'A', 1}, DecodeCase{"Nul", {"\0", 1}, 0, 1},
                      DecodeCase{"TwoBytes", "\xC2\xA5", U'¥', 2},
                      DecodeCase{"ThreeBytes", "\xE5\x85\x83", U'元', 3},
                      DecodeCase{"FourBytes", "\xF0\x9F\x96\xA8", U'\U0001F5A8', 4},
                      DecodeCase{"Highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
                      DecodeCase{"AboveTheHighest", "\xF4\x90\x80\x80", 0, 0},
                      DecodeCase{"OverlongTwo", "\xC1\xBF", 0, 0},
                      DecodeCase{"OverlongThree", "\xE0\x9F\xBF", 0, 0},
                      DecodeCase{"OverlongFour", "\xF0\x8F\xBF\xBF", 0, 0},
                      DecodeCase{"Surrogate", "\xED\xA0\x80", 0, 0},
                      DecodeCase{"LoneContinuation", "\x80", 0, 0},
                      DecodeCase{"CutShort", "\xE5\x85", 0, 0},
                      DecodeCase{"BrokenByAscii", "\xE5\x41\x83", 0, 0},
                      DecodeCase{"LeadF5", "\xF5\x80\x80\x80", 0, 0}));

TEST(NextCharacterTest, StepsOverWholeCharactersAndOverAStrayByteAlone) {
  const std::string_view text = "a\xE5\x85\x83\xFF\xE5\x85";
  std::size_t at = 0;
  EXPECT_EQ(NextCharacter(text, at), U'a');
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(NextCharacter(text, at), U'元');
  EXPECT_EQ(at, 4u);
  // 0xFF starts no UTF-8 character, so its own value comes back and the position moves by one,
  // from 4 to 5.
  EXPECT_EQ(NextCharacter(text, at), char32_t{0xFF});
  EXPECT_EQ(at, 5u);
  // A character cut short at the end: each of its bytes counts alone.
  EXPECT_EQ(NextCharacter(text, at), char32_t{0xE5});
  EXPECT_EQ(at, 6u);
}

struct WholeCase : testing::NamedRow<WholeCase> {
  std::string_view bytes;
  // Count of leading bytes that can be used now, without waiting for more input.
  std::size_t whole;
};

class WholeCharactersTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeCharactersTest, LeavesOutOnlyACharacterStillComing) {
  EXPECT_EQ(WholeCharacters(GetParam().bytes), GetParam().whole);
}

// Only an unfinished character at the end is held back: in "a\xE5\x85" the lead E5 calls for three
// bytes and two are there, so the count is 1. Stray continuations and 0xFF are counted, as no
// later byte could complete them.
INSTANTIATE_TEST_SUITE_P(Ends, WholeCharactersTest,
                         ::testing::Values(WholeCase{"Empty", "", 0}, WholeCase{"Ascii", "ab", 2},
                                           WholeCase{"WholeChinese", "a\xE5\x85\x83", 4},
                                           WholeCase{"LeadAlone", "a\xE5", 1},
                                           WholeCase{"TwoOfThree", "a\xE5\x85", 1},
                                           WholeCase{"ThreeOfFour", "a\xF0\x9F\x96", 1},
                                           WholeCase{"StrayContinuations", "a\x80\x80", 3},
                                           WholeCase{"StrayByteThatStartsNothing", "a\xFF", 2},
                                           WholeCase{"OnlyContinuations", "\x80\x80\x80\x80", 4}));

TEST(CharacterStartTest, FindsTheLeadOfTheCharacterHoldingAByte) {
  const std::string_view text = "a\xE5\x85\x83z";
  EXPECT_EQ(CharacterStart(text, 0), 0u);
  EXPECT_EQ(CharacterStart(text, 1), 1u);
  // Byte 3 is the last continuation of the character that starts at 1, so the search goes back
  // over two bytes.
  EXPECT_EQ(CharacterStart(text, 3), 1u);
  EXPECT_EQ(CharacterStart(text, 4), 4u);
}

}  // namespace
}  // namespace kestrava
