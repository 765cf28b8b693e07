/*
 * Checks the path from a message to the text a user reads: choosing a language, looking the
 * message up and filling in its arguments. The English text is itself the lookup key, so a message
 * without a translation comes back unchanged. A language can come from an Accept-Language header,
 * from a ThreadLanguage object for one thread, or from the system. The last part differs by
 * platform: Windows passes language identifiers straight to the lookup, elsewhere a test fixture
 * switches the messages to Chinese.
 */
#include "i18n/translation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "i18n/language.h"
#include "support/fixture.h"
#include "support/row_name.h"

#ifdef _WIN32
#include "i18n/translation_win32.h"
#else
#include "support/chinese_messages.h"
#endif

namespace kestrava {
namespace {

struct SubstitutionCase : testing::NamedRow<SubstitutionCase> {
  const char* text;
  std::vector<std::string> args;
  const char* expected;
};

class SubstitutedTest : public ::testing::TestWithParam<SubstitutionCase> {};

TEST_P(SubstitutedTest, FillsNumberedPlaceholders) {
  const SubstitutionCase& row = GetParam();
  // These views point into the strings of the row, which outlives the test body.
  std::vector<std::string_view> args(row.args.begin(), row.args.end());
  std::string out;
  // A braced list has its length fixed in the source, so each argument count needs its own call. A
  // row may carry at most two arguments; the default branch would drop a third.
  switch (args.size()) {
    case 0:
      out = Substituted(row.text, {});
      break;
    case 1:
      out = Substituted(row.text, {args[0]});
      break;
    default:
      out = Substituted(row.text, {args[0], args[1]});
      break;
  }
  EXPECT_EQ(out, row.expected);
}

// Numbers pick arguments by position, counted from 1, so "{2}" can come first and "{1}" can appear
// twice. With one argument, "{0}" and "{3}" match nothing and stay as text, as does "{12", which
// has no closing brace.
INSTANTIATE_TEST_SUITE_P(
    Texts, SubstitutedTest,
    ::testing::Values(
        SubstitutionCase{
            "InOrder", "{1}: no {2} given", {"--port", "NAME"}, "--port: no NAME given"},
        SubstitutionCase{"Reordered", "{2} 列中只有 {1} 列", {"3", "8"}, "8 列中只有 3 列"},
        SubstitutionCase{"Repeated", "{1}={1}", {"x"}, "x=x"},
        // An argument is never read again, so a file named "{2}" stays as it is.
        SubstitutionCase{"ArgumentLooksLikeAPlaceholder", "{1} and {2}", {"{2}", "b"}, "{2} and b"},
        SubstitutionCase{"OtherBracesStay", "{x} {} {0} {3} {12", {"a"}, "{x} {} {0} {3} {12"},
        SubstitutionCase{"BraceAtTheEnd", "open {", {"a"}, "open {"},
        SubstitutionCase{"NoArguments", "plain {1}", {}, "plain {1}"}),
    testing::RowName());

// Which language an HTTP request's Accept-Language asks for first, among those the tools speak.
struct AcceptLanguageCase : testing::NamedRow<AcceptLanguageCase> {
  std::string header;
  Language language;
};

class LanguageAskedForTest : public ::testing::TestWithParam<AcceptLanguageCase> {};

TEST_P(LanguageAskedForTest, TakesTheFirstOfTheHeaviestItSpeaks) {
  EXPECT_EQ(LanguageAskedFor(GetParam().header), GetParam().language);
}

// An entry without a weight counts as 1, so "en, zh" is a tie that the first one wins, while
// "en;q=0.5, zh;q=0.8" goes to Chinese. A language that is not spoken is passed over however heavy
// it is: "zh-TW, en;q=0.3" gives English. When nothing matches, or only the wildcard does, the
// result is kOperators.
INSTANTIATE_TEST_SUITE_P(
    Headers, LanguageAskedForTest,
    ::testing::Values(
        AcceptLanguageCase{"Empty", "", Language::kOperators},
        AcceptLanguageCase{"Chinese", "zh-CN", Language::kChinese},
        AcceptLanguageCase{"ChineseOfABrowser", "zh-CN,zh;q=0.9,en;q=0.8", Language::kChinese},
        AcceptLanguageCase{"SimplifiedScript", "zh-Hans-CN", Language::kChinese},
        AcceptLanguageCase{"CaseDoesNotMatter", "ZH-cn", Language::kChinese},
        AcceptLanguageCase{"English", "en-US,en;q=0.9", Language::kEnglish},
        AcceptLanguageCase{"WeightsOrder", "en;q=0.5, zh;q=0.8", Language::kChinese},
        AcceptLanguageCase{"EqualWeightsKeepTheirOrder", "en, zh", Language::kEnglish},
        AcceptLanguageCase{"TraditionalIsNotSpoken", "zh-TW, en;q=0.3", Language::kEnglish},
        AcceptLanguageCase{"UnspokenOnly", "fr-FR, de", Language::kOperators},
        AcceptLanguageCase{"Anything", "fr, *;q=0.5", Language::kOperators},
        AcceptLanguageCase{"ZeroIsNo", "zh;q=0, en;q=0.1", Language::kEnglish},
        AcceptLanguageCase{"BadWeightIsIgnored", "zh;q=x, en", Language::kEnglish}),
    testing::RowName());

// A thread that asks for a language speaks it whatever the locale, while the others, and the
// same thread afterwards, speak the operator's.
TEST(TranslationTest, AThreadSpeaksTheLanguageItAsksFor) {
  UseTheUsersLanguage();
  {
    const ThreadLanguage chinese(Language::kChinese);
    EXPECT_EQ(Translated("connection refused"), "连接被拒绝");
    EXPECT_EQ(Translated("no such text"), "no such text");
    std::string elsewhere;
    // Runs while this thread is set to Chinese, which shows that the setting does not reach other
    // threads. The join makes it safe to read the string afterwards.
    std::thread([&elsewhere] { elsewhere = Translated("connection refused"); }).join();
    // The operator's language depends on the machine running the test, so the other thread's text
    // is compared with what this thread gets under kOperators, not with a fixed string.
    const ThreadLanguage operators(Language::kOperators);
    EXPECT_EQ(elsewhere, Translated("connection refused"));
  }
  {
    const ThreadLanguage chinese(Language::kChinese);
    {
      // Settings nest: the inner object hides the outer one only for its own scope, and its end
      // brings back Chinese, not the operator's language.
      const ThreadLanguage english(Language::kEnglish);
      EXPECT_EQ(Translated("connection refused"), "connection refused");
    }
    EXPECT_EQ(Translated("connection refused"), "连接被拒绝");
  }
  EXPECT_EQ(ThreadsLanguage(), Language::kOperators);
}

#ifdef _WIN32

// Singapore's identifier is mapped to the one for simplified Chinese, so both share one set of
// texts. Taiwan and US English come back as they are.
TEST(TranslationTest, ChineseUsersOfChinaAndSingaporeGetSimplifiedChinese) {
  const LANGID simplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  EXPECT_EQ(CatalogLanguage(simplified), simplified);
  EXPECT_EQ(CatalogLanguage(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE)), simplified);
  const LANGID taiwan = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
  EXPECT_EQ(CatalogLanguage(taiwan), taiwan);
  const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  EXPECT_EQ(CatalogLanguage(english), english);
}

TEST(TranslationTest, ReadsTheProgramsStringTable) {
  const LANGID simplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  EXPECT_EQ(TranslatedFor(simplified, "connection refused"), "连接被拒绝");
  // The first and the last text of the byte-ordered table, and one that no catalog knows.
  EXPECT_EQ(TranslatedFor(simplified, "--list-ports and --status are asked one at a time"),
            "--list-ports 和 --status 一次只能问一个");
  // The lookup comes first, on the text with its placeholders; the translation keeps them, and the
  // arguments are filled in afterwards.
  EXPECT_EQ(Substituted(TranslatedFor(simplified, "{1}: warning: {2}"), {"a", "b"}), "a: 警告: b");
  EXPECT_EQ(TranslatedFor(simplified, "no such text"), "no such text");
  EXPECT_EQ(TranslatedFor(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "connection refused"),
            "connection refused");
  // Traditional Chinese falls back to the English text, not to the simplified one.
  EXPECT_EQ(
      TranslatedFor(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL), "connection refused"),
      "connection refused");
}

#else

TEST(TranslationTest, SpeaksChineseWhereTheLocaleAsks) {
  {
    testing::ChineseMessages chinese;
    KESTRAVA_NEEDS_CHINESE(chinese);
    EXPECT_EQ(Translated("connection refused"), "连接被拒绝");
    // The adjacent literals form one key, which must match the catalog's text as a whole. The
    // translation names {2} before {1}, so the arguments "3" and "8" appear as 8, then 3.
    EXPECT_EQ(Translated("bit image cut short by the end of the stream: {1} of {2} columns "
                         "(unexpected)",
                         "3", "8"),
              "位图被数据流结尾截断：8 列中只有 3 列（意外）");
    EXPECT_EQ(Translated("no such text"), "no such text");
  }
  // The fixture's scope has ended, so the same message must be English again.
  EXPECT_EQ(Translated("connection refused"), "connection refused");
}

#endif

}  // namespace
}  // namespace kestrava
