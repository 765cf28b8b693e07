#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kestrava::testing {

// Tells whether every fixture must be there: the test command sets KESTRAVA_REQUIRE_FIXTURES,
// since it starts or maps all of them, so a missing one there is a fault, not a reason to skip.
inline bool FixturesRequired() {
  const char* required = std::getenv("KESTRAVA_REQUIRE_FIXTURES");
  return required && *required && std::string_view(required) != "0";
}

}  // namespace kestrava::testing

// Ends a test whose fixture this run cannot give it: a failure where fixtures are required, and
// elsewhere a skip that says why. One statement, like GTEST_SKIP, so that it can follow an if.
#define KESTRAVA_FIXTURE_MISSING(reason)                                  \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__, "",                        \
                           ::kestrava::testing::FixturesRequired()        \
                               ? ::testing::TestPartResult::kFatalFailure \
                               : ::testing::TestPartResult::kSkip)        \
         << (::kestrava::testing::FixturesRequired()                      \
                 ? "the test command gives this test its fixture, but: "  \
                 : "")                                                    \
         << reason
