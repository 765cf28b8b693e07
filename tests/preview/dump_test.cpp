/*
 * Turns printer streams back into something readable and compares it in full. DumpStream returns
 * the whole dump, one line for an element or for a run that repeats, closed by a count of
 * unexpected elements; WriteDump gives the same text to a callback in pieces and stops when the
 * callback fails or a stop is asked. ReadBackLines goes further and recovers the receipt's lines
 * from the parsed elements, which is checked against a real pass of RunPrintCommand.
 */
#include "preview/dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stop_token>
#include <string_view>
#include <vector>

#include "cli/print_command.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Bytes;

// The two bytes after 1B 4B are the column count, low byte first: 06 00 is a 6-column glyph and 0C
// 00 the 12-column km. The plain bytes 24 2C stay text, although $ and the comma exist as glyphs
// too.
TEST(DumpStreamTest, ExplainsEachElementOfThePass) {
  const std::string stream = Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D 24 2C") + "\x0D";
  EXPECT_EQ(DumpStream(stream),
            "1B 31 02  line spacing 2 dots\n"
            "C0 EF B3 CC  text 里程\n"
            "1B 4B 06 00 …  glyph :\n"
            "1B 4B 06 00 …  glyph 3\n"
            "1B 4B 0C 00 …  glyph km\n"
            "0D  end of line\n"
            "24 2C  text $,\n"
            "0D  end of line\n"
            "no unexpected element\n");
}

// The length 15 is given because the stream holds zero bytes, at which a bare literal would end.
// The 81 is followed by ESC, which cannot complete a character, so 81 is flagged alone and ESC
// still starts the next command.
TEST(DumpStreamTest, FlagsWhatThisToolNeverSends) {
  EXPECT_EQ(DumpStream(std::string("\x1BK\x02\x00\xFF\xFE\x1B@\x0A\x81\x1BK\x06\x00\x01", 15)),
            "1B 4B 02 00 …  bit image of 2 columns that matches no glyph (unexpected)\n"
            "1B 40  unknown command ESC 40 (unexpected, skipped)\n"
            "0A  line feed (unexpected: the line is printed as at a CR)\n"
            "81  no character of code page 936 (unexpected, printed as ?)\n"
            "1B 4B 06 00 …  bit image cut short by the end of the stream: 1 of 6 columns "
            "(unexpected)\n"
            "5 unexpected elements\n");
}

// These two glyphs print a shape other than the character that names them, so the dump has to say
// both.
TEST(DumpStreamTest, NamesWhatTheCurrencyAndMiddleDotGlyphsDraw) {
  EXPECT_EQ(DumpStream(Bytes("<$> <,>")),
            "1B 4B 06 00 …  glyph $ (drawn as ¥)\n"
            "1B 4B 06 00 …  glyph , (drawn as a middle dot)\n"
            "no unexpected element\n");
}

// A stream, and its dump: what repeats at once, an element or a pattern of up to eight, shares
// one line that counts it; anything else has a line of its own.
struct Folded : testing::NamedRow<Folded> {
  std::string stream;
  std::string dump;
};

class FoldedDumpTest : public ::testing::TestWithParam<Folded> {};

// Both sides are whole dumps, so the closing count is checked along with the folding.
TEST_P(FoldedDumpTest, CountsWhatRepeatsOnOneLine) {
  EXPECT_EQ(DumpStream(GetParam().stream), GetParam().dump);
}

// Folding shortens the listing but not the count. ESC 33 is an unknown command of two bytes, so
// the 02 after it is an element of its own: three repeats of two elements count 6, and two repeats
// with a lone ESC 33 left over count 2 * 2 + 1 = 5. In the longest pattern the 01 bytes keep the
// letters from joining into one text element, which makes exactly eight elements, four of them
// unexpected, so two rounds count 8.
INSTANTIATE_TEST_SUITE_P(
    Streams, FoldedDumpTest,
    ::testing::Values(
        Folded{"TwoElementsRepeated", Bytes("1B 33 02 1B 33 02 1B 33 02"),
               "1B 33 02 …  3 times: unknown command ESC 33 (unexpected, skipped), then control "
               "byte (unexpected, skipped)\n6 unexpected elements\n"},
        Folded{"AnUnfinishedRepeatStandsApart", Bytes("1B 33 02 1B 33 02 1B 33"),
               "1B 33 02 …  2 times: unknown command ESC 33 (unexpected, skipped), then control "
               "byte (unexpected, skipped)\n1B 33  unknown command ESC 33 (unexpected, "
               "skipped)\n5 unexpected elements\n"},
        Folded{"TheSameGlyphInARow", Bytes("<0> <0> <0> 0D"),
               "1B 4B 06 00 …  glyph 0, 3 in a row\n0D  end of line\nno unexpected element\n"},
        Folded{"ALineAgain", Bytes("61 0D 61 0D"),
               "61 0D …  2 times: text a, then end of line\nno unexpected element\n"},
        Folded{"LinesThatDiffer", Bytes("61 0D 62 0D"),
               "61  text a\n0D  end of line\n62  text b\n0D  end of line\nno unexpected "
               "element\n"},
        Folded{"ALineSpacingThatChanges", Bytes("1B 31 02 0D 1B 31 03 0D"),
               "1B 31 02 0D …  2 times: line spacing 3 dots, then end of line\nno unexpected "
               "element\n"},
        Folded{"TheLongestPattern", Bytes("61 01 62 01 63 01 64 01 61 01 62 01 63 01 64 01"),
               "61 01 62 01 63 01 64 01 …  2 times: text a, then control byte (unexpected, "
               "skipped), then text b, then control byte (unexpected, skipped), then text c, then "
               "control byte (unexpected, skipped), then text d, then control byte (unexpected, "
               "skipped)\n8 unexpected elements\n"}),
    testing::RowName());

// A pattern longer than eight elements is dumped element by element, however often it repeats.
TEST(DumpStreamTest, ListsAPatternOfNineElementByElement) {
  // Four pairs of a control byte and a letter, then ESC 40, make nine elements. Twice that is 18
  // lines, and the closing count is the 19th.
  const std::string nine = Bytes("01 61 01 62 01 63 01 64 1B 40");
  const std::string dump = DumpStream(nine + nine);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 19) << dump;
}

// The dump comes in pieces as it is made, the same dump as a whole, and stops where its writer
// fails.
TEST(WriteDumpTest, HandsTheDumpOnInPiecesAndStopsWhereTheWriterFails) {
  std::string stream;
  // The letters come round only after 26 pairs, or 52 elements, which is past the longest pattern
  // that folds. The dump therefore keeps a line for each element and grows too long for one piece.
  for (int i = 0; i < 20000; ++i)
    stream += std::string(1, static_cast<char>('a' + i % 26)) + "\x01";
  std::vector<std::string> pieces;
  ASSERT_TRUE(WriteDump(stream, [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  EXPECT_GT(pieces.size(), 1u);
  EXPECT_EQ(testing::Joined(pieces), DumpStream(stream));
  // A count of 1 shows that the writer is not called again once it has returned false.
  int written = 0;
  EXPECT_FALSE(WriteDump(stream, [&](std::string_view) {
    ++written;
    return false;
  }));
  EXPECT_EQ(written, 1);
}

// A stop asked for ends the dump unfinished.
TEST(WriteDumpTest, EndsUnfinishedOnceAStopIsAsked) {
  std::stop_source stop;
  // Asked for before the dump starts, so not even the first line may reach the writer, although
  // the writer would accept it.
  stop.request_stop();
  std::string written;
  EXPECT_FALSE(WriteDump(
      Bytes("61 0D"),
      [&](std::string_view piece) {
        written += piece;
        return true;
      },
      stop.get_token()));
  EXPECT_EQ(written, "");
}

// What a pass sends, read back, gives the receipt that went in: glyphs and text alike.
TEST(ReadBackLinesTest, GivesBackTheReceiptThatWasPrinted) {
  // The lines mix what is sent as glyphs with what is sent as text, and include an empty line,
  // which must come back as an empty entry rather than vanish.
  const std::vector<std::string> receipt = {
      "客户: 张三",         "日期: 2026年12月15日",     "里程: 12.5km",
      "单价: $3.20 (含税)", "合计: 410,88元",           "",
      "K is K, k is k",     "对路 等这 的辍 並 乲m 在", "Thank you - see you again!"};
  std::string text;
  for (const std::string& line : receipt) text += line + "\n";
  testing::TempDir dir;
  std::istringstream in(text);
  std::ostringstream out, err;
  // The port here is an ordinary file, so the exact bytes of the pass can be read back from it.
  ASSERT_EQ(RunPrintCommand({"--port", (dir / "out.prn").string()}, in, out, err), 0) << err.str();
  EXPECT_EQ(ReadBackLines(ParseStream(testing::ReadFile(dir / "out.prn"))), receipt);
}

// The km glyph is a single image but reads back as two letters, while a lone text k (6B) stays k.
TEST(ReadBackLinesTest, ReadsEverySpellingOfKmAsKm) {
  EXPECT_EQ(ReadBackLines(ParseStream(Bytes("<3> <km> 0D 6B 0D"))),
            (std::vector<std::string>{"3km", "k"}));
}

}  // namespace
}  // namespace kestrava
