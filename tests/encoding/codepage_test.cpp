#include "encoding/codepage.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include "support/recording.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Hex;

struct Conversion : testing::NamedRow<Conversion> {
  const char* utf8;
  const char* cp936;
  std::vector<char32_t> unmappable;
};

class ToCp936Test : public ::testing::TestWithParam<Conversion> {};

TEST_P(ToCp936Test, ConvertsAndNamesWhatItCannotHold) {
  const std::optional<Cp936Text> converted = testing::ToCp936(GetParam().utf8);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(Hex(converted->bytes), GetParam().cp936);
  std::vector<char32_t> unmappable;
  for (const Unmappable& character : converted->unmappable) {
    unmappable.push_back(character.code_point);
  }
  EXPECT_EQ(unmappable, GetParam().unmappable);
}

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

TEST(AppendCp936Test, AppendsAndPlacesEachUnmappableCharacterInTheUtf8Text) {
  std::string out = "kept ";
  std::vector<Unmappable> unmappable;
  AppendCp936("a😀\n元한", out, unmappable);
  EXPECT_EQ(Hex(out), Hex("kept a?\n\xD4\xAA?"));
  EXPECT_EQ(unmappable, (std::vector<Unmappable>{{U'😀', 1}, {U'한', 9}}));
}

// Every character of the Basic Multilingual Plane, converted on its own and as part of one long
// text, comes out the same, and reads back as one character: the conversion looks characters up
// in pages that it fills from the platform's converter, and a page filled out of step would give
// neighbouring characters each other's bytes.
TEST(AppendCp936Test, AgreesCharacterByCharacterAcrossThePlane) {
  std::string all_utf8;
  std::string one_by_one;
  std::size_t read_back_differently = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string utf8 = Utf8Of(c);
    all_utf8 += utf8;
    const std::optional<Cp936Text> alone = testing::ToCp936(utf8);
    ASSERT_TRUE(alone.has_value());
    one_by_one += alone->bytes;
    if (alone->unmappable.empty()) {
      ASSERT_LE(alone->bytes.size(), 2u) << std::hex << static_cast<unsigned long>(c);
      // The private use area lands in the code page's user-defined rows, which not every
      // converter reads back.
      if (c >= 0xE000 && c <= 0xF8FF) continue;
      const std::optional<std::string> back = FromCp936(alone->bytes);
      if (!back || *back != utf8) ++read_back_differently;
    } else {
      EXPECT_EQ(alone->bytes, "?");
    }
  }
  const std::optional<Cp936Text> together = testing::ToCp936(all_utf8);
  ASSERT_TRUE(together.has_value());
  EXPECT_EQ(together->bytes, one_by_one);
  // A handful of characters share their bytes with another (code page 936 folds some look-alike
  // marks); characters out of step would be thousands.
  EXPECT_LT(read_back_differently, 100u);
}

struct Malformed : testing::NamedRow<Malformed> {
  std::string text;
  std::size_t offset;
};

class InvalidUtf8Test : public ::testing::TestWithParam<Malformed> {};

TEST_P(InvalidUtf8Test, IsRefusedAndLocated) {
  EXPECT_FALSE(testing::ToCp936(GetParam().text).has_value());
  EXPECT_EQ(FindInvalidUtf8(GetParam().text), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Malformed, InvalidUtf8Test,
                         ::testing::Values(Malformed{"GbkBytes", "ab\xC0\xEF\xB3\xCC", 2},
                                           Malformed{"LoneContinuation", "\x80", 0},
                                           Malformed{"Overlong", "x\xC0\x80", 1},
                                           Malformed{"Surrogate", "\xED\xA0\x80", 0},
                                           Malformed{"AboveUnicode", "\xF4\x90\x80\x80", 0},
                                           Malformed{"Truncated", "元\xE5\x85", 3},
                                           Malformed{"FF", "\xFF", 0}),
                         testing::RowName());

TEST(FromCp936Test, ReadsCodePage936BackAndRefusesWhatIsNotInIt) {
  EXPECT_EQ(FromCp936("\xC0\xEF\xB3\xCC:3Km"), "里程:3Km");
  EXPECT_EQ(FromCp936("\x80"), "€");
  EXPECT_EQ(FromCp936(""), "");
  EXPECT_EQ(FromCp936("\xD4"), std::nullopt);      // a lead byte alone
  EXPECT_EQ(FromCp936("\x81\x20"), std::nullopt);  // no trail byte
  EXPECT_EQ(FromCp936("\xFF"), std::nullopt);
}

TEST(Utf8OfTest, SpellsEveryLength) {
  EXPECT_EQ(Utf8Of(U'a'), "a");
  EXPECT_EQ(Utf8Of(U'é'), "é");
  EXPECT_EQ(Utf8Of(U'元'), "元");
  EXPECT_EQ(Utf8Of(U'😀'), "😀");
}

}  // namespace
}  // namespace kestrava
