#include "preview/dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/print_command.h"
#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Bytes;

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

TEST(DumpStreamTest, NamesWhatTheCurrencyAndMiddleDotGlyphsDraw) {
  EXPECT_EQ(DumpStream(Bytes("<$> <,>")),
            "1B 4B 06 00 …  glyph $ (drawn as ¥)\n"
            "1B 4B 06 00 …  glyph , (drawn as a middle dot)\n"
            "no unexpected element\n");
}

// What a pass sends, read back, gives the receipt that went in: glyphs and text alike.
TEST(ReadBackLinesTest, GivesBackTheReceiptThatWasPrinted) {
  const std::vector<std::string> receipt = {
      "客户: 张三",         "日期: 2026年12月15日",     "里程: 12.5km",
      "单价: $3.20 (含税)", "合计: 410,88元",           "",
      "K is K, k is k",     "对路 等这 的辍 並 乲m 在", "Thank you - see you again!"};
  std::string text;
  for (const std::string& line : receipt) text += line + "\n";
  testing::TempDir dir;
  std::istringstream in(text);
  std::ostringstream out, err;
  ASSERT_EQ(RunPrintCommand({"--port", (dir / "out.prn").string()}, in, out, err), 0) << err.str();
  EXPECT_EQ(ReadBackLines(ParseStream(testing::ReadFile(dir / "out.prn"))), receipt);
}

TEST(ReadBackLinesTest, ReadsEverySpellingOfKmAsKm) {
  EXPECT_EQ(ReadBackLines(ParseStream(Bytes("<3> <km> 0D 6B 0D"))),
            (std::vector<std::string>{"3km", "k"}));
}

}  // namespace
}  // namespace kestrava
