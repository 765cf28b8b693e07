/*
 * Makes each phrase from a default value in the code and looks for it in the README, so a default
 * changed without its sentence fails one named row. The timeouts come from value-initialised
 * structs, which hold what a caller gets without setting anything. The search is for exact text,
 * so a reworded README sentence fails too.
 */
#include "port/limits.h"

#include <gtest/gtest.h>

#include <string>

#include "i18n/quantities.h"
#include "network/network_target.h"
#include "spooler/spooler_target.h"
#include "support/readme.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

// Whole seconds only: 10000 ms gives "10 seconds", while 1500 ms would give "1 seconds", as the
// division drops the rest.
std::string Seconds(std::chrono::milliseconds wait) {
  return std::to_string(wait.count() / 1000) + " seconds";
}

struct DefaultCase : testing::NamedRow<DefaultCase> {
  std::string phrase;  // what the README says, made from the default the code uses
};

class DefaultLimitTest : public ::testing::TestWithParam<DefaultCase> {};

// The tests give the code short limits; what an operator gets is what the README promises.
TEST_P(DefaultLimitTest, IsWhatTheReadmeSays) {
  // Static, so the README is read once for all rows. The check for empty text names the file that
  // could not be read, instead of reporting a phrase as missing.
  static const std::string readme = testing::ReadmeText();
  ASSERT_FALSE(readme.empty()) << "cannot read " << KESTRAVA_README;
  EXPECT_NE(readme.find(GetParam().phrase), std::string::npos) << GetParam().phrase;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DefaultLimitTest,
    ::testing::Values(
        DefaultCase{"NetworkConnect", "within " + Seconds(NetworkTimeouts{}.connect) + " in all"},
        DefaultCase{"NetworkStall",
                    "takes no byte for " + Seconds(NetworkTimeouts{}.stall) + " once its buffers"},
        DefaultCase{"NetworkClose", "waits up to " + Seconds(NetworkTimeouts{}.close) +
                                        " for the printer to close"},
        DefaultCase{"Status",
                    "within about " + Seconds(kAnswerTime) + " whatever the network does"},
        DefaultCase{"SpoolerAnswer", "`the print server did not answer within " +
                                         WaitText(SpoolerTimeouts{}.answer) + "`"},
        DefaultCase{"SpoolerProgress", "`the print server took no more of the job for " +
                                           WaitText(SpoolerTimeouts{}.progress) + "`"}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
