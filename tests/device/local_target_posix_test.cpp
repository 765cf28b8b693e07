#include "print/open_port.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/program.h"
#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Hex;
using testing::Pty;

TEST(PrinterPortPlatformTest, PassesEveryByteToATerminalUnchanged) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  OpenedPort port = OpenPrinterPort(pty.slave_name());
  ASSERT_TRUE(port) << port.error().reason;
  // A terminal in cooked mode would turn LF into CR LF and swallow or echo control bytes.
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  all_bytes += "\n\r";
  port->Write(reinterpret_cast<const unsigned char*>(all_bytes.data()), all_bytes.size());
  port->Close();
  EXPECT_FALSE(port->Failed());
  EXPECT_EQ(Hex(pty.ReadAvailable()), Hex(all_bytes));
}

// A name that Windows takes for one of its devices but that names no device here is a file, as
// every other name is: the real program prints into it, and says on standard error that the name
// is no port here and which file got the receipt. A name that maps to a device, or that leads to
// one here, is not warned of.
struct WindowsNameRow : testing::NamedRow<WindowsNameRow> {
  const char* port;
  bool warned;
};

class WindowsNameTest : public ::testing::TestWithParam<WindowsNameRow> {};

TEST_P(WindowsNameTest, PrintsIntoTheFileAndSaysSoOnlyForAWindowsDevice) {
  const WindowsNameRow& row = GetParam();
  testing::TempDir dir;
  testing::WriteFile(dir / "r.txt", "a\n");
  const std::string folder = dir.path().string();
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", row.port, "r.txt"}, {},
                                  [folder] {
                                    if (::chdir(folder.c_str()) != 0) std::_Exit(125);
                                  });
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Err();
  const std::filesystem::path file = dir / row.port;
  EXPECT_EQ(testing::ReadFile(file),
            "\x1B"
            "1\x02"
            "a\r");
  EXPECT_EQ(program.Err(),
            row.warned ? "kestrava-print: warning: " + std::string(row.port) +
                             " is a port on Windows but no port here: the receipt went into the "
                             "file " +
                             std::filesystem::weakly_canonical(file).string() + "\n"
                       : "");
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsNameTest,
                         ::testing::Values(WindowsNameRow{{"Com10"}, "COM10", true},
                                           WindowsNameRow{{"Lpt10"}, "LPT10", true},
                                           WindowsNameRow{{"Lpt0"}, "LPT0", true},
                                           WindowsNameRow{{"Com0"}, "com0", true},
                                           WindowsNameRow{{"Con"}, "CON", true},
                                           WindowsNameRow{{"Aux"}, "aux", true},
                                           WindowsNameRow{{"Com12LowerCase"}, "com12", true},
                                           WindowsNameRow{{"LeadingZero"}, "COM01", false},
                                           WindowsNameRow{{"Lettered"}, "COM1x", false},
                                           WindowsNameRow{{"PlainFile"}, "receipt.prn", false}),
                         testing::RowName());

// COM10 that leads to a device here is that device, as the technician made it: no warning.
TEST(WindowsNameLinkTest, ANameThatLeadsToADeviceIsNotWarnedOf) {
  testing::TempDir dir;
  testing::WriteFile(dir / "r.txt", "a\n");
  ASSERT_EQ(::symlink("/dev/null", (dir / "COM10").c_str()), 0);
  const std::string folder = dir.path().string();
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", "COM10", "r.txt"}, {},
                                  [folder] {
                                    if (::chdir(folder.c_str()) != 0) std::_Exit(125);
                                  });
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Err();
  EXPECT_EQ(program.Err(), "");
}

// A preview opens no port: a file of a Windows device's name that is there already is not what
// the receipt went into, and is not warned of.
TEST(WindowsNameLinkTest, APreviewIsNotWarnedOf) {
  testing::TempDir dir;
  testing::WriteFile(dir / "r.txt", "a\n");
  testing::WriteFile(dir / "COM10", "earlier");
  const std::string folder = dir.path().string();
  testing::RunningProgram program(
      {KESTRAVA_PRINT_PROGRAM, "--port", "COM10", "--preview", "r.png", "r.txt"}, {}, [folder] {
        if (::chdir(folder.c_str()) != 0) std::_Exit(125);
      });
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Err();
  EXPECT_EQ(program.Err(), "");
  EXPECT_EQ(testing::ReadFile(dir / "COM10"), "earlier");
}

}  // namespace
}  // namespace kestrava
