#include "print/open_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/recording.h"

namespace kestrava {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(OpenPortTest, CreatesAMissingFileAndEmptiesAnExistingOne) {
  TempDir dir;
  for (const char* previous : {"<missing>", "old receipt that is longer"}) {
    SCOPED_TRACE(previous);
    if (std::string_view(previous) != "<missing>") testing::WriteFile(dir / "out.prn", previous);
    OpenedPort port = OpenPrinterPort((dir / "out.prn").string());
    ASSERT_TRUE(port) << port.error().reason;
    port->Write(reinterpret_cast<const unsigned char*>("new\r"), 4);
    port->Close();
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

}  // namespace
}  // namespace kestrava
