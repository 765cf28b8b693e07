/*
 * Checks how a printer port is opened from its name and when two names count as one port.
 * OpenPrinterPort gives either a port to write to and close or an error with a reason, and is
 * tried on files and unusable names in a scratch folder. PortIdentity gives an optional string,
 * and a table of name pairs says which of these must be equal, with extra rows for systems other
 * than Windows.
 */
#include "print/open_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(OpenPortTest, CreatesAMissingFileAndEmptiesAnExistingOne) {
  TempDir dir;
  // "<missing>" means that no file is made beforehand. The other text has 26 characters, so
  // writing 4 bytes without emptying the file would leave its tail behind.
  for (const char* previous : {"<missing>", "old receipt that is longer"}) {
    SCOPED_TRACE(previous);
    if (std::string_view(previous) != "<missing>") testing::WriteFile(dir / "out.prn", previous);
    OpenedPort port = OpenPrinterPort((dir / "out.prn").string());
    ASSERT_TRUE(port) << port.error().reason;
    port->Write(reinterpret_cast<const unsigned char*>("new\r"), 4);
    port->Close();
    // Asked after Close, so the answer covers both the write and the close.
    EXPECT_FALSE(port->Failed());
    EXPECT_EQ(ReadFile(dir / "out.prn"), "new\r");
  }
}

TEST(OpenPortTest, RefusesWhatCannotBeOpenedForWriting) {
  TempDir dir;
  for (const std::string& name : {std::string(), (dir / "no-such-folder" / "out.prn").string(),
                                  dir.path().string(), std::string("out\0.prn", 8)}) {
    SCOPED_TRACE(name);
    const OpenedPort opened = OpenPrinterPort(name);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().reason, "");
  }
}

// Two names are one port when they reach one device, file, printer or queue, however they are
// spelled; "DIR" stands for a folder of the test's own.
struct IdentityRow : testing::NamedRow<IdentityRow> {
  std::string one;
  std::string other;
  bool same;
};

class PortIdentityTest : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(PortIdentityTest, IsOnePortWhateverItsSpelling) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
#ifndef _WIN32
  // x.prn is never created, so the link dangles and its identity must be found without the file.
  std::filesystem::create_symlink(dir / "x.prn", dir / "link");
#endif
  // Replaces the first "DIR" only, which is enough for the rows here; names without it, such as
  // "LPT1", pass unchanged.
  const auto in_dir = [&dir](std::string name) {
    if (const std::size_t at = name.find("DIR"); at != std::string::npos) {
      name.replace(at, 3, dir.path().string());
    }
    return name;
  };
  const std::optional<std::string> one = PortIdentity(in_dir(GetParam().one));
  const std::optional<std::string> other = PortIdentity(in_dir(GetParam().other));
  // Two empty results would compare equal and pass as one port, and neither may be dereferenced.
  ASSERT_TRUE(one && other);
  EXPECT_EQ(*one == *other, GetParam().same) << *one << " / " << *other;
}

std::vector<IdentityRow> IdentityRows() {
  std::vector<IdentityRow> rows = {
      {{"DeviceNameInAnyCase"}, "LPT1", "lpt1", true},
      {{"PrnIsTheFirstParallelPort"}, "PRN", "LPT1", true},
      {{"AnotherParallelPort"}, "LPT1", "LPT2", false},
      {{"RelativeAndDotted"}, "x.prn", "./x.prn", true},
      {{"ThroughAFolderAndBack"}, "DIR/x.prn", "DIR/sub/../x.prn", true},
      {{"AnotherFile"}, "DIR/x.prn", "DIR/y.prn", false},
      {{"HostInAnyCaseAndItsUsualPort"}, "tcp://Printer.Local", "tcp://printer.local:9100", true},
      {{"AnotherPortOfTheHost"}, "tcp://printer.local", "tcp://printer.local:9101", false},
      {{"QueueInAnyCase"}, "printer:Receipts", "PRINTER:receipts", true},
      {{"QueueOfAnotherServer"}, "printer:receipts", "printer:receipts@server", false},
  };
#ifndef _WIN32
  // Linux's own names for the devices Windows names, and a link to a file.
  rows.push_back({{"DeviceNameAndItsDevice"}, "LPT1", "/dev/lp0", true});
  // Windows counts these ports from 1 and Linux from 0, so com1 is ttyS0 as LPT1 is lp0.
  rows.push_back({{"SerialNameAndItsDevice"}, "com1", "/dev/ttyS0", true});
  rows.push_back({{"ThroughALink"}, "DIR/link", "DIR/x.prn", true});
#endif
  return rows;
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Identities, PortIdentityTest, ::testing::ValuesIn(IdentityRows()),
                         testing::RowName());

TEST(PortIdentityTest, ANameThatNamesNoPortHasNone) {
  EXPECT_EQ(PortIdentity(""), std::nullopt);
  // The part after the colon must be a port number, so "lp" gives no identity.
  EXPECT_EQ(PortIdentity("tcp://host:lp"), std::nullopt);
}

}  // namespace
}  // namespace kestrava
