/*
 * Checks two rules without a window: which characters the spacing box takes, and what text an
 * exception is shown with, in a handler or at start-up.
 */
#include "window/rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "print/errors.h"

namespace kestrava {
namespace {

TEST(SpacingBoxTakesTest, TakesDigitsAndBackspaceOnly) {
  for (char32_t c = U'0'; c <= U'9'; ++c) EXPECT_TRUE(SpacingBoxTakes(c));
  EXPECT_TRUE(SpacingBoxTakes(8));
  // Digits outside ASCII are refused, and so are control characters other than 8, such as 13
  // (Enter) and 9 (Tab).
  for (char32_t refused : {U'a', U' ', U'-', U'+', U'二', U'３', char32_t{13}, char32_t{27},
                           char32_t{1}, char32_t{22}, char32_t{24}, char32_t{26}, char32_t{9}}) {
    EXPECT_FALSE(SpacingBoxTakes(refused)) << static_cast<unsigned long>(refused);
  }
}

// Keeps the exception alive after the catch block, so one object can be put to both message
// functions; null when nothing was thrown.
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
