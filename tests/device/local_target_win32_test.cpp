// Windows' own device names, as the Wine test run maps them: LPT1 to a plain file, a COM port to
// a pseudo-terminal whose bytes the run captures into a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "device/windows_path_win32.h"
#include "encoding/wide_win32.h"
#include "print/print_job.h"
#include "status/port_status.h"
#include "support/fixture.h"
#include "support/print_job_fixture.h"
#include "support/recording.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::Joined;
using testing::PrintJobTest;
using testing::ReadFile;
using testing::TargetLog;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Returns a setting as Windows gives it, in UTF-16, as UTF-8: a Chinese name arrives whole
// whatever the system's code page.
std::string WideSetting(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? FromWide(value, CP_UTF8) : std::string();
}

// A path as these tests write it, in UTF-8, as the file system takes it.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Returns what the capture holds past `from`, waiting for `size` bytes there, as the capturing
// process may still be writing.
std::string Captured(const char* path, std::size_t from, std::size_t size) {
  std::string bytes;
  for (int wait = 0; wait < 100; ++wait) {
    bytes = ReadFile(path);
    if (bytes != "<missing>" && bytes.size() >= from + size) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return bytes.size() >= from ? bytes.substr(from) : bytes;
}

const std::vector<std::string> kReceipt = {"\xC0\xEF\xB3\xCC:3Km", "12.5\xD4\xAA", ""};
const std::vector<std::string> kReceiptLines = {Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D"),
                                                Bytes("<1> <2> <.> <5> <元> 0D"), Bytes("0D")};

PortOpener Observed(const std::shared_ptr<TargetLog>& log, bool& character_device) {
  return [log, &character_device](std::string_view name) -> OpenedPort {
    OpenedTarget opened = OpenPlatformTarget(name);
    if (!opened) return Unexpected{opened.error()};
    character_device = opened->target->IsCharacterDevice();
    return PrinterPort(std::make_unique<testing::ObservedTarget>(std::move(opened->target), log));
  };
}

TEST_F(PrintJobTest, Lpt1OpensWhatTheDeviceNameMapsTo) {
  const char* capture = Setting("KESTRAVA_WINE_LPT1_CAPTURE");
  if (!capture) KESTRAVA_FIXTURE_MISSING("LPT1 is not mapped to a file for this run");
  testing::WriteFile(capture,
                     "an earlier receipt, longer than this one ..........................");
  auto log = std::make_shared<TargetLog>();
  bool character_device = true;
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "LPT1", Observed(log, character_device)),
            PrintOutcome::kPrinted);
  EXPECT_FALSE(character_device);
  // A plain file takes the pass in one block and is emptied first.
  EXPECT_EQ(log->hand_overs, std::vector<std::string>{Joined(kReceiptLines)});
  EXPECT_EQ(Hex(ReadFile(capture)), Hex(Joined(kReceiptLines)));
}

TEST_F(PrintJobTest, AComPortTakesEachLineInOneHandOver) {
  const char* port = Setting("KESTRAVA_WINE_COM");
  const char* capture = Setting("KESTRAVA_WINE_COM_CAPTURE");
  if (!port || !capture)
    KESTRAVA_FIXTURE_MISSING("no COM port is mapped to a terminal for this run");
  // The terminal keeps what came before this pass; only what the pass adds is compared.
  const std::string before = ReadFile(capture);
  const std::size_t from = before == "<missing>" ? 0 : before.size();
  auto log = std::make_shared<TargetLog>();
  bool character_device = false;
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", port, Observed(log, character_device)),
            PrintOutcome::kPrinted);
  EXPECT_TRUE(character_device);
  EXPECT_EQ(log->hand_overs, kReceiptLines);
  EXPECT_EQ(Hex(Captured(capture, from, Joined(kReceiptLines).size())), Hex(Joined(kReceiptLines)));
}

// A second pass on a busy serial port is refused at once, and the port is free again after the
// first. Windows itself keeps a serial port to one opener; Wine does not, so the tool's own lock
// is what this run checks.
TEST_F(PrintJobTest, ASecondPassOnABusyComPortIsRefused) {
  const char* port = Setting("KESTRAVA_WINE_COM");
  if (!port) KESTRAVA_FIXTURE_MISSING("no COM port is mapped to a terminal for this run");
  OpenedTarget first = OpenPlatformTarget(port);
  ASSERT_TRUE(first);
  OpenedTarget second = OpenPlatformTarget(port);
  ASSERT_FALSE(second) << "a second open of " << port << " succeeded";
  EXPECT_EQ(second.error().reason, "the device is in use by another pass");
  EXPECT_TRUE(first->target->Release());
  first->target.reset();
  EXPECT_TRUE(OpenPlatformTarget(port));
}

// The spooler API, through Wine's spooler, to the run's private CUPS scheduler.
TEST_F(PrintJobTest, PrintsARawJobThroughTheSpooler) {
  const char* queue = Setting("KESTRAVA_WINE_QUEUE");
  const char* capture = Setting("KESTRAVA_WINE_QUEUE_CAPTURE");
  if (!queue || !capture) KESTRAVA_FIXTURE_MISSING("no print queue is set up for this run");
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", std::string("printer:") + queue),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(Hex(Captured(capture, 0, Joined(kReceiptLines).size())), Hex(Joined(kReceiptLines)));
}

TEST_F(PrintJobTest, AnUnknownQueueShowsTheConnectionNotice) {
  if (!Setting("KESTRAVA_WINE_QUEUE"))
    KESTRAVA_FIXTURE_MISSING("no print queue is set up for this run");
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:no-such-queue"),
            PrintOutcome::kPortNotOpened);
  EXPECT_NE(result_.failure.reason, "");
}

TEST_F(PrintJobTest, AMissingWindowsDeviceShowsTheConnectionNotice) {
  // Nothing maps LPT9 in the test run's Wine prefix.
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "LPT9"), PrintOutcome::kPortNotOpened);
}

// USB serial adapters get COM10 and above: every COMn names the device, never a file of that
// name in the working folder.
TEST_F(PrintJobTest, AComPortAboveNineIsTheDeviceNotAFile) {
  const char* port = Setting("KESTRAVA_WINE_HIGH_COM");
  const char* capture = Setting("KESTRAVA_WINE_COM_CAPTURE");
  if (!port || !capture) KESTRAVA_FIXTURE_MISSING("no COM port above nine is mapped for this run");
  const std::string before = ReadFile(capture);
  const std::size_t from = before == "<missing>" ? 0 : before.size();
  auto log = std::make_shared<TargetLog>();
  bool character_device = false;
  EXPECT_EQ(AskPortStatus(port).state, PortState::kReady);
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", port, Observed(log, character_device)),
            PrintOutcome::kPrinted)
      << result_.failure.reason;
  EXPECT_TRUE(character_device);
  EXPECT_EQ(Hex(Captured(capture, from, Joined(kReceiptLines).size())), Hex(Joined(kReceiptLines)));
  EXPECT_FALSE(std::filesystem::exists(port)) << "a file " << port << " was made";
  const PortList list = ListPorts();
  const std::vector<PortListing>& ports = list.ports;
  EXPECT_TRUE(std::any_of(ports.begin(), ports.end(),
                          [&](const PortListing& listed) { return listed.name == port; }));
}

// A path in a language the system's code page cannot hold prints, and --status says so first.
TEST_F(PrintJobTest, APathInAnyLanguagePrints) {
  const std::string folder = dir_.path().string() + "\\收银";
  std::filesystem::create_directories(PathOf(folder));
  for (const std::string name : {"票据.prn", "영수증.prn"}) {
    const std::string port = folder + "\\" + name;
    SCOPED_TRACE(port);
    const PortStatus status = AskPortStatus(port);
    EXPECT_EQ(status.state, PortState::kReady) << status.detail;
    EXPECT_EQ(status.detail, port + " does not exist; a pass would create it as a file");
    EXPECT_EQ(Print(testing::LineList(kReceipt), "2", port), PrintOutcome::kPrinted)
        << result_.failure.reason;
    EXPECT_EQ(Hex(ReadFile(PathOf(port))), Hex(Joined(kReceiptLines)));
  }
}

// Long paths print, in their plain form and in the \\?\ form alike, and --status agrees; a name
// longer than a folder entry may be is refused by both.
TEST_F(PrintJobTest, ALongPathPrintsAndStatusAgrees) {
  std::string folder = dir_.path().string();
  for (int level = 0; level < 6; ++level) {
    folder += "\\" + std::string(50, static_cast<char>('a' + level));
    ASSERT_TRUE(CreateDirectoryW(WidePath(folder).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(folder.size(), 300u);
  for (const std::string& port : {folder + "\\receipt.prn", "\\\\?\\" + folder + "\\other.prn"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(AskPortStatus(port).state, PortState::kReady);
    EXPECT_EQ(Print(testing::LineList(kReceipt), "2", port), PrintOutcome::kPrinted)
        << result_.failure.reason;
    EXPECT_EQ(Hex(ReadFile(std::filesystem::path(WidePath(port)))), Hex(Joined(kReceiptLines)));
    EXPECT_EQ(AskPortStatus(port).state, PortState::kReady);
  }
  const std::string too_long = folder + "\\" + std::string(300, 'z') + ".prn";
  EXPECT_EQ(AskPortStatus(too_long).state, PortState::kUnreachable);
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", too_long), PrintOutcome::kPortNotOpened);
}

// A queue named in Chinese is listed by its name and takes a job by it.
TEST_F(PrintJobTest, AQueueNamedInChinesePrints) {
  const std::string queue = WideSetting(L"KESTRAVA_WINE_CHINESE_QUEUE");
  const std::string capture = WideSetting(L"KESTRAVA_WINE_CHINESE_QUEUE_CAPTURE");
  if (queue.empty() || capture.empty())
    KESTRAVA_FIXTURE_MISSING("no queue named in Chinese is set up for this run");
  const PortList list = ListPorts();
  const std::vector<PortListing>& ports = list.ports;
  const std::string& problem = list.queues_unlisted;
  EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [&](const PortListing& listed) {
    return listed.name == "printer:" + queue;
  })) << problem;
  EXPECT_EQ(AskPortStatus("printer:" + queue).state, PortState::kReady);
  EXPECT_EQ(Print(testing::LineList(kReceipt), "2", "printer:" + queue), PrintOutcome::kPrinted)
      << result_.failure.reason;
  std::string printed;
  for (int wait = 0; wait < 100 && printed.size() < Joined(kReceiptLines).size(); ++wait) {
    printed = ReadFile(PathOf(capture));
    if (printed == "<missing>") printed.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Hex(printed), Hex(Joined(kReceiptLines)));
}

}  // namespace
}  // namespace kestrava
