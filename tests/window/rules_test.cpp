#include "window/rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "print/errors.h"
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

TEST(SpacingBoxTakesTest, TakesDigitsAndBackspaceOnly) {
  for (char32_t c = U'0'; c <= U'9'; ++c) EXPECT_TRUE(SpacingBoxTakes(c));
  EXPECT_TRUE(SpacingBoxTakes(8));
  for (char32_t refused : {U'a', U' ', U'-', U'+', U'二', U'３', char32_t{13}, char32_t{27},
                           char32_t{1}, char32_t{22}, char32_t{24}, char32_t{26}, char32_t{9}}) {
    EXPECT_FALSE(SpacingBoxTakes(refused)) << static_cast<unsigned long>(refused);
  }
}

std::exception_ptr Thrown(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ErrorMessageTest, ShowsTheToolsOwnMessagesAndHidesOthersAtStartUp) {
  const std::exception_ptr own =
      Thrown([] { throw EConvertError("'x' is not a valid integer value"); });
  const std::exception_ptr standard = Thrown([] { throw std::runtime_error("bad_alloc"); });
  const std::exception_ptr other = Thrown([] { throw 7; });
  EXPECT_EQ(HandlerErrorMessage(own), "'x' is not a valid integer value");
  EXPECT_EQ(HandlerErrorMessage(standard), "bad_alloc");
  EXPECT_EQ(HandlerErrorMessage(other), "");
  EXPECT_EQ(StartupErrorMessage(own), "'x' is not a valid integer value");
  EXPECT_EQ(StartupErrorMessage(standard), "");
  EXPECT_EQ(StartupErrorMessage(other), "");
}

}  // namespace
}  // namespace kestrava
