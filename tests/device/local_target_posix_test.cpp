#include "print/open_port.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pty.h"
#include "support/recording.h"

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

}  // namespace
}  // namespace kestrava
