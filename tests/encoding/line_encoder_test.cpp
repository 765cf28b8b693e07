#include "encoding/line_encoder.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include <set>
#include <string>

#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::RecordingSink;

struct LineCase : testing::NamedRow<LineCase> {
  std::string line;
  const char* sent;  // hexadecimal bytes, with <glyph> for a glyph command
};

class PrintLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PrintLineTest, SendsTheExpectedBytes) {
  RecordingSink sink;
  PrintLine(sink, GetParam().line);
  EXPECT_EQ(Hex(sink.All()), Hex(Bytes(GetParam().sent)));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintLineTest,
    ::testing::Values(LineCase{"Empty", "", "0D"}, LineCase{"PlainText", "abc", "61 62 63 0D"},
                      LineCase{"Digits", "0123456789",
                               "<0> <1> <2> <3> <4> <5> <6> <7> <8> <9> 0D"},
                      LineCase{"Marks", "$(),-.:", "<$> <(> <)> <,> <-> <.> <:> 0D"},
                      LineCase{"CapitalK", "K", "<K> 0D"}, LineCase{"SmallK", "k", "6B 0D"},
                      LineCase{"TwoK", "KK", "<K> <K> 0D"},
                      LineCase{"KThenKm", "KKm", "<K> <km> 0D"},
                      LineCase{"KThenSmallK", "Kk", "<K> 6B 0D"}, LineCase{"km", "km", "<km> 0D"},
                      LineCase{"KM", "KM", "<km> 0D"}, LineCase{"Km", "Km", "<km> 0D"},
                      LineCase{"kM", "kM", "<km> 0D"}, LineCase{"kmm", "kmm", "<km> 6D 0D"},
                      LineCase{"mk", "mk", "6D 6B 0D"}, LineCase{"KSpaceM", "K m", "<K> 20 6D 0D"},
                      LineCase{"SmallKAtEnd", "3k", "<3> 6B 0D"},
                      LineCase{"DateCharacters",
                               "2024\xC4\xEA"
                               "1\xD4\xC2"
                               "5\xC8\xD5",
                               "<2> <0> <2> <4> <年> <1> <月> <5> <日> 0D"},
                      // 里程:3Km, the second worked example.
                      LineCase{"Mileage", "\xC0\xEF\xB3\xCC:3Km", "C0 EF B3 CC <:> <3> <km> 0D"},
                      LineCase{"EndsWithLeadOfYuan", "a\xD4", "61 D4 0D"},
                      LineCase{"EndsWithLeadOfNian", "a\xC4", "61 C4 0D"},
                      LineCase{"EndsWithLeadOfRi", "a\xC8", "61 C8 0D"},
                      // 在 shares its lead byte with 元 and 月 but is neither.
                      LineCase{"Zai", "\xD4\xDA", "D4 DA 0D"},
                      // Trail bytes that look like triggers stay part of their character.
                      LineCase{"DuiLu", "\xB6\xD4\xC2\xB7", "B6 D4 C2 B7 0D"},
                      LineCase{"DengZhe", "\xB5\xC8\xD5\xE2", "B5 C8 D5 E2 0D"},
                      LineCase{"DeChuo", "\xB5\xC4\xEA\xA1", "B5 C4 EA A1 0D"},
                      LineCase{"Bing", "\x81\x4B", "81 4B 0D"},
                      LineCase{"BingThenM", "\x81\x6B\x6D", "81 6B 6D 0D"},
                      LineCase{"TrailD4BeforeYuanTrail", "\xB6\xD4\xAA", "B6 D4 AA 0D"},
                      LineCase{"FullWidthColonAndOne", "\xA3\xBA\xA3\xB1", "A3 BA A3 B1 0D"},
                      // A lead byte without a valid trail byte is a byte of its own.
                      LineCase{"LeadBeforeDigit",
                               "\x81"
                               "1",
                               "81 <1> 0D"},
                      LineCase{"LeadBefore7F", "\x81\x7F", "81 7F 0D"},
                      LineCase{"FFIsNoLead",
                               "\xFF"
                               "K",
                               "FF <K> 0D"},
                      LineCase{"80IsNoLead",
                               "\x80"
                               "K",
                               "80 <K> 0D"},
                      LineCase{"LeadAtEnd", "a\x81", "61 81 0D"},
                      LineCase{"StopsAtNul",
                               std::string("a\0"
                                           "12",
                                           4),
                               "61 0D"},
                      LineCase{"NulFirst",
                               std::string("\0"
                                           "12",
                                           3),
                               "0D"},
                      LineCase{"PairNeverTakesTheNul", std::string("k\0m", 3), "6B 0D"},
                      LineCase{"ControlBytesPass", "\x01\x1B\x0A\x0D\x7F", "01 1B 0A 0D 7F 0D"}),
    testing::RowName());

struct WorkedExample : testing::NamedRow<WorkedExample> {
  std::string line;
  std::size_t total;
  std::vector<std::size_t> writes;
};

class PrintLineWorkedExampleTest : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(PrintLineWorkedExampleTest, MakesExactlyTheWritesOfTheExample) {
  RecordingSink sink;
  PrintLine(sink, GetParam().line);
  EXPECT_EQ(sink.All().size(), GetParam().total);
  EXPECT_EQ(sink.Sizes(), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PrintLineWorkedExampleTest,
    ::testing::Values(
        WorkedExample{"Amount", "12.5\xD4\xAA", 51, {4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 1}},
        WorkedExample{"Mileage", "\xC0\xEF\xB3\xCC:3Km", 41, {1, 1, 1, 1, 4, 6, 4, 6, 4, 12, 1}}),
    testing::RowName());

TEST(PrintLineTest, PassesEveryByteThatIsNoTriggerAndDrawsEveryOneThatIs) {
  const std::set<unsigned char> triggers = {0x24, 0x28, 0x29, 0x2C, 0x2D, 0x2E, 0x30, 0x31, 0x32,
                                            0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x4B};
  for (int value = 1; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    SCOPED_TRACE(Hex(std::string(1, static_cast<char>(byte))));
    RecordingSink sink;
    PrintLine(sink, std::string(1, static_cast<char>(byte)));
    if (triggers.contains(byte)) {
      EXPECT_EQ(sink.Sizes(), (std::vector<std::size_t>{4, 6, 1}));
    } else {
      EXPECT_EQ(sink.writes,
                (std::vector<std::string>{std::string(1, static_cast<char>(byte)), "\r"}));
    }
  }
}

TEST(PrintLineTest, StartsEveryLineAfresh) {
  // A km split over two lines stays k and m.
  RecordingSink sink;
  PrintLine(sink, "k");
  PrintLine(sink, "m");
  EXPECT_EQ(Hex(sink.All()), "6B 0D 6D 0D");
}

struct CutCase : testing::NamedRow<CutCase> {
  std::string line;
  std::size_t kept;
};

class CutToLineLimitTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToLineLimitTest, KeepsTheLongestStartThatEndsOnACharacter) {
  const std::string_view kept = CutToLineLimit(GetParam().line);
  EXPECT_EQ(kept.size(), GetParam().kept);
  EXPECT_EQ(kept, std::string_view(GetParam().line).substr(0, GetParam().kept));
}

std::string Repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// `count` times `fill`, then `tail`.
std::string After(std::size_t count, char fill, std::string_view tail) {
  return std::string(count, fill).append(tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CutToLineLimitTest,
    ::testing::Values(
        CutCase{"Short", "12.5\xD4\xAA", 6},
        CutCase{"ExactlyTheLimit", std::string(4096, 'a'), 4096},
        CutCase{"Ascii5000", std::string(5000, 'a'), 4096},
        // 中 is D6 D0. "a" then 3000 of them: 2047 fit, the next would need bytes 4096 and 4097.
        CutCase{"ChineseAfterOneAsciiByte", After(1, 'a', Repeated("\xD6\xD0", 3000)), 4095},
        CutCase{"ChineseOnly", Repeated("\xD6\xD0", 3000), 4096},
        // A lead byte at 4095 (counted from 1) whose character ends at 4096 is kept whole.
        CutCase{"CharacterEndsAtTheLimit",
                After(4094, 'a',
                      "\xD6\xD0"
                      "bb"),
                4096},
        // A lead byte at 4096 whose trail byte is 4097: the character goes whole.
        CutCase{"LeadByteAtTheLimit",
                After(4095, 'a',
                      "\xD6\xD0"
                      "bb"),
                4095},
        // A lead byte at 4096 followed by no trail byte is a byte of its own and stays.
        CutCase{"LoneLeadByteAtTheLimit",
                After(4095, 'a',
                      "\xD6"
                      "1bb"),
                4096},
        // 元 across the limit goes whole with the rest, not half of it.
        CutCase{"YuanAcrossTheLimit", After(4095, '1', "\xD4\xAA"), 4095},
        CutCase{"YuanBeforeTheLimit",
                After(4094, '1',
                      "\xD4\xAA"
                      "1"),
                4096},
        // The cut reads characters from the start, as the encoder does: the byte at 4096 is the
        // trail byte of 对 (B6 D4), even though D4 alone could begin a character.
        CutCase{"TrailByteThatLooksLikeALead", After(4094, 'a', "\xB6\xD4\xC2\xB7"), 4096}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
