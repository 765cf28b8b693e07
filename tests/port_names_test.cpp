/*
 * Resolves port names and checks both results: the path to open and whether it may only be a
 * device. Names that match a Windows device in any letter case become a path under /dev, and other
 * names come back exactly as typed.
 */
#include "print/port_names.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

namespace kestrava {
namespace {

struct NameCase {
  const char* name;
  // Lets GoogleTest show a failing row by its name.
  friend void PrintTo(const NameCase& row, std::ostream* os) { *os << row.name; }
  const char* port_name;
  const char* path;
  bool device_only;
};

class ResolvePortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ResolvePortNameTest, MapsWindowsDeviceNamesAndLeavesPathsAsTyped) {
  const PortPath port = ResolvePortName(GetParam().port_name);
  EXPECT_EQ(port.path, GetParam().path);
  EXPECT_EQ(port.device_only, GetParam().device_only);
}

// Windows counts ports from 1 and the Linux paths from 0, so LPT9 becomes /dev/lp8. LPT0, LPT10
// and a trailing blank fall outside the pattern and stay files. For device_only, ".." is followed
// first: /tmp/../dev/ttyUSB0 counts as a device and /dev/../tmp/out.prn does not, yet both paths
// keep their spelling.
INSTANTIATE_TEST_SUITE_P(
    Names, ResolvePortNameTest,
    ::testing::Values(
        NameCase{"Lpt1", "LPT1", "/dev/lp0", true}, NameCase{"Lpt9", "LPT9", "/dev/lp8", true},
        NameCase{"LptMixedCase", "lPt2", "/dev/lp1", true},
        NameCase{"Prn", "prn", "/dev/lp0", true}, NameCase{"Com1", "COM1", "/dev/ttyS0", true},
        NameCase{"Com9", "com9", "/dev/ttyS8", true}, NameCase{"Nul", "NUL", "/dev/null", true},
        NameCase{"Lpt0IsAFile", "LPT0", "LPT0", false},
        NameCase{"Lpt10IsAFile", "LPT10", "LPT10", false},
        NameCase{"TrailingBlankIsAFile", "LPT1 ", "LPT1 ", false},
        NameCase{"MistypedIsAFile", "LTP1", "LTP1", false},
        NameCase{"UsbPrinter", "/dev/usb/lp0", "/dev/usb/lp0", true},
        NameCase{"SerialAdapter", "/dev/ttyUSB0", "/dev/ttyUSB0", true},
        NameCase{"DeviceFolderReachedRoundAbout", "/tmp/../dev/ttyUSB0", "/tmp/../dev/ttyUSB0",
                 true},
        NameCase{"LeavingTheDeviceFolder", "/dev/../tmp/out.prn", "/dev/../tmp/out.prn", false},
        NameCase{"NameOnlyStartingLikeIt", "/devices/out.prn", "/devices/out.prn", false},
        NameCase{"RelativeFile", "out/receipt.prn", "out/receipt.prn", false},
        NameCase{"Empty", "", "", false}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
