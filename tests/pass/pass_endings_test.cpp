#include "pass/pass_endings.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "support/row_name.h"

namespace kestrava {
namespace {

// What web tills and scripts rely on: the name the agent answers each ending by, the HTTP status
// of that answer, and the status kestrava-print's help gives for it.
struct EndingCase : testing::NamedRow<EndingCase> {
  PassEnding ending;
  std::string_view outcome;
  unsigned http_status;
  int exit_status;
};

constexpr EndingCase kEndings[] = {
    {"Printed", PassEnding::kPrinted, "printed", 200, 0},
    {"NoText", PassEnding::kNoText, "no-text", 400, 1},
    {"BadSpacing", PassEnding::kBadSpacing, "bad-spacing", 400, 2},
    {"CannotOpen", PassEnding::kCannotOpen, "cannot-open", 503, 1},
    {"WriteFailed", PassEnding::kWriteFailed, "write-failed", 502, 1},
    {"BadInput", PassEnding::kBadInput, "bad-text", 400, 2},
};

class PassEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(PassEndingTest, IsNamedAndAnsweredAsItsCallersExpect) {
  const PassEndingRow row = EndingRow(GetParam().ending);
  EXPECT_EQ(row.name, GetParam().outcome);
  EXPECT_EQ(row.http_status, GetParam().http_status);
  EXPECT_EQ(ExitCode(row.exit_status), GetParam().exit_status);
}

INSTANTIATE_TEST_SUITE_P(Endings, PassEndingTest, ::testing::ValuesIn(kEndings),
                         testing::RowName());

// A log reader or a till tells the endings apart by their names alone.
TEST(PassEndingsTest, NoTwoEndingsShareAName) {
  std::set<std::string_view> names;
  for (const EndingCase& ending : kEndings) names.insert(EndingRow(ending.ending).name);
  EXPECT_EQ(names.size(), std::size(kEndings));
}

}  // namespace
}  // namespace kestrava
