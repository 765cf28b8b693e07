/*
 * Checks the conversions between UTF-8 and code page 936 in both directions, the search for
 * invalid UTF-8 and the spelling of single characters. Two tables drive the forward direction:
 * valid texts, where a character without a form becomes a question mark and is listed, and
 * malformed texts, which are refused whole and located by byte offset.
 */
#include "encoding/codepage.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Hex;

struct Conversion {
  const char* name;
  // GoogleTest prints a row through this function, so a failure shows the row's name instead of a
  // dump of its fields.
  friend void PrintTo(const Conversion& row, std::ostream* os) { *os << row.name; }
  const char* utf8;
  const char* cp936;
  // The characters replaced by 3F, in text order and as code points.
  std::vector<char32_t> unmappable;
};

class ToCp936Test : public ::testing::TestWithParam<Conversion> {};

TEST_P(ToCp936Test, ConvertsAndNamesWhatItCannotHold) {
  const std::optional<Cp936Text> converted = ToCp936(GetParam().utf8);
  // Stops here on a refusal, because the lines below read the optional's value.
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(Hex(converted->bytes), GetParam().cp936);
  EXPECT_EQ(converted->unmappable, GetParam().unmappable);
}

// A replaced character takes one byte whatever its UTF-8 length: the four-byte emoji in a😀b gives
// 61 3F 62.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToCp936Test,
    ::testing::Values(Conversion{"Empty", "", "", {}}, Conversion{"Ascii", "a1:", "61 31 3A", {}},
                      Conversion{"Amount", "12.5元", "31 32 2E 35 D4 AA", {}},
                      Conversion{"DateCharacters", "年月日", "C4 EA D4 C2 C8 D5", {}},
                      Conversion{"Euro", "€", "80", {}},
                      Conversion{"FullWidthColon", "：", "A3 BA", {}},
                      Conversion{"Emoji", "a😀b", "61 3F 62", {U'😀'}},
                      Conversion{"SeveralUnmappable", "😀x🎉", "3F 78 3F", {U'😀', U'🎉'}},
                      Conversion{"HangulIsOutside", "한", "3F", {U'한'}}),
    testing::RowName());

struct Malformed {
  const char* name;
  friend void PrintTo(const Malformed& row, std::ostream* os) { *os << row.name; }
  std::string text;
  // Counted in bytes from 0, at the start of the bad sequence.
  std::size_t offset;
};

class InvalidUtf8Test : public ::testing::TestWithParam<Malformed> {};

// The two functions must agree: text that one refuses, the other must be able to locate.
TEST_P(InvalidUtf8Test, IsRefusedAndLocated) {
  EXPECT_FALSE(ToCp936(GetParam().text).has_value());
  EXPECT_EQ(FindInvalidUtf8(GetParam().text), GetParam().offset);
}

// In the truncated row 元 fills bytes 0 to 2, so the answer is 3, where the unfinished sequence
// begins, and not 5, where the text ends.
INSTANTIATE_TEST_SUITE_P(Malformed, InvalidUtf8Test,
                         ::testing::Values(Malformed{"GbkBytes", "ab\xC0\xEF\xB3\xCC", 2},
                                           Malformed{"LoneContinuation", "\x80", 0},
                                           Malformed{"Overlong", "x\xC0\x80", 1},
                                           Malformed{"Surrogate", "\xED\xA0\x80", 0},
                                           Malformed{"AboveUnicode", "\xF4\x90\x80\x80", 0},
                                           Malformed{"Truncated", "元\xE5\x85", 3},
                                           Malformed{"FF", "\xFF", 0}),
                         testing::RowName());

// One bad byte refuses the whole text, while an empty text is valid and gives an empty result.
TEST(FromCp936Test, ReadsCodePage936BackAndRefusesWhatIsNotInIt) {
  EXPECT_EQ(FromCp936("\xC0\xEF\xB3\xCC:3Km"), "里程:3Km");
  EXPECT_EQ(FromCp936("\x80"), "€");
  EXPECT_EQ(FromCp936(""), "");
  EXPECT_EQ(FromCp936("\xD4"), std::nullopt);      // a lead byte alone
  EXPECT_EQ(FromCp936("\x81\x20"), std::nullopt);  // no trail byte
  EXPECT_EQ(FromCp936("\xFF"), std::nullopt);
}

// The four characters take one, two, three and four bytes in UTF-8.
TEST(Utf8OfTest, SpellsEveryLength) {
  EXPECT_EQ(Utf8Of(U'a'), "a");
  EXPECT_EQ(Utf8Of(U'é'), "é");
  EXPECT_EQ(Utf8Of(U'元'), "元");
  EXPECT_EQ(Utf8Of(U'😀'), "😀");
}

}  // namespace
}  // namespace kestrava
