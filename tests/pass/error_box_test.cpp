/*
 * Checks over a table of messages that WithFullStop looks at the last character alone to decide
 * whether to append a full stop.
 */
#include "pass/error_box.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

namespace kestrava {
namespace {

struct FullStopCase : testing::NamedRow<FullStopCase> {
  const char* message;
  const char* shown;
};

class WithFullStopTest : public ::testing::TestWithParam<FullStopCase> {};

TEST_P(WithFullStopTest, AppendsAFullStopByTheLastCharacter) {
  EXPECT_EQ(WithFullStop(GetParam().message), GetParam().shown);
}

// Letters, digits, colons, slashes and Chinese characters get the stop, so "reason:" becomes
// "reason:."; the other endings are left alone, and an empty message stays empty because it has no
// last character.
INSTANTIATE_TEST_SUITE_P(
    Messages, WithFullStopTest,
    ::testing::Values(
        FullStopCase{"Letter", "'x' is not a valid integer value",
                     "'x' is not a valid integer value."},
        FullStopCase{"Digit", "error 7", "error 7."}, FullStopCase{"Colon", "reason:", "reason:."},
        FullStopCase{"Slash", "a/", "a/."}, FullStopCase{"Chinese", "打印失败", "打印失败."},
        FullStopCase{"FullStop", "done.", "done."}, FullStopCase{"Exclamation", "stop!", "stop!"},
        FullStopCase{"Comma", "a,", "a,"}, FullStopCase{"Hyphen", "a-", "a-"},
        FullStopCase{"Parenthesis", "(a)", "(a)"}, FullStopCase{"Quote", "'a'", "'a'"},
        FullStopCase{"Blank", "a ", "a "}, FullStopCase{"Empty", "", ""}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
