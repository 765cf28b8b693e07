/*
 * Checks how a port name becomes a POSIX path, what that path leads to, and which flags a pass
 * would open it with. Two tables of rows drive ResolvePortName and MayCreateFileAt, one test per
 * row. The later tests build real files, links and pipes in a scratch folder. They hand what
 * LookAtLocalPort returns to PassOpenFlags, so the flags are judged from a looked-up port, and
 * only as bits: no test calls open itself.
 */
#include "device/local_port_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The first value in a row's braces fills the NamedRow base and the rest fill the fields in
// declared order. Swapping the two strings here would still compile but turn every row round.
struct NameCase : testing::NamedRow<NameCase> {
  const char* port_name;
  const char* path;
  bool mapped;
};

class ResolvePortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ResolvePortNameTest, MapsWindowsDeviceNamesAndLeavesPathsAsTyped) {
  const PortPath port = ResolvePortName(GetParam().port_name);
  EXPECT_EQ(port.path, GetParam().path);
  EXPECT_EQ(port.mapped, GetParam().mapped);
}

// Windows counts its ports from 1 and the device files count from 0, so LPT9 is /dev/lp8. Case is
// ignored, but the whole name must match: LPT0, LPT10 and "LPT1 " with its blank come back as
// typed, with mapped false.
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
        NameCase{"UsbPrinterAsTyped", "/dev/usb/lp0", "/dev/usb/lp0", false},
        NameCase{"RelativeFile", "out/receipt.prn", "out/receipt.prn", false},
        NameCase{"Empty", "", "", false}),
    testing::RowName());

// Where a missing file may be made, judged after every link on the way: a link is only another
// spelling of where it leads.
struct CreateCase : testing::NamedRow<CreateCase> {
  const char* path;  // DIR stands for a scratch folder holding the links below
  bool may_create;
};

class MayCreateFileAtTest : public ::testing::TestWithParam<CreateCase> {
 protected:
  void SetUp() override {
    // A symlink can be made to a target that does not exist, and this row needs the target absent.
    fs::create_symlink("/dev/kestrava-test-no-such-adapter", dir_ / "printer-link");
    // A relative target is read from the link's own folder, so this leads to printer-link beside
    // it and from there into /dev.
    fs::create_symlink("printer-link", dir_ / "link-to-link");
    fs::create_directory_symlink("/dev", dir_ / "devices");
    fs::create_directory_symlink("/dev/shm", dir_ / "shared");
    fs::create_symlink(dir_ / "elsewhere.prn", dir_ / "file-link");
    // Each of these two links names the other, so following them has no end; the row expects an
    // answer of true, not a hang.
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
  }
  std::string Path() const {
    std::string path = GetParam().path;
    // Rows without DIR, such as /dev/ttyUSB0, pass through unchanged.
    if (const std::size_t at = path.find("DIR"); at != std::string::npos) {
      path.replace(at, 3, dir_.path().string());
    }
    return path;
  }
  TempDir dir_;
};

TEST_P(MayCreateFileAtTest, JudgesWhereTheLinksLead) {
  EXPECT_EQ(MayCreateFileAt(Path()), GetParam().may_create) << FollowLinks(Path());
}

// The folder is judged after ".." is resolved and by whole path components: /dev/../tmp/out.prn is
// outside /dev, and /devices merely shares its first letters.
INSTANTIATE_TEST_SUITE_P(
    Paths, MayCreateFileAtTest,
    ::testing::Values(CreateCase{"PlainFile", "DIR/out.prn", true},
                      CreateCase{"DeviceFolder", "/dev/ttyUSB0", false},
                      CreateCase{"DeviceFolderReachedRoundAbout", "/tmp/../dev/ttyUSB0", false},
                      CreateCase{"LeavingTheDeviceFolder", "/dev/../tmp/out.prn", true},
                      CreateCase{"NameOnlyStartingLikeIt", "/devices/out.prn", true},
                      CreateCase{"SharedMemoryIsAFolderForFiles", "/dev/shm/out.prn", true},
                      CreateCase{"LinkToAnAbsentDevice", "DIR/printer-link", false},
                      CreateCase{"LinkToALinkToAnAbsentDevice", "DIR/link-to-link", false},
                      CreateCase{"FolderLinkIntoTheDeviceFolder", "DIR/devices/ttyUSB0", false},
                      CreateCase{"FolderLinkIntoSharedMemory", "DIR/shared/out.prn", true},
                      CreateCase{"LinkToAFileElsewhere", "DIR/file-link", true},
                      CreateCase{"LinksInACircle", "DIR/loop-a", true}),
    testing::RowName());

TEST(LookAtLocalPortTest, TellsWhatANameLeadsToWithoutOpeningIt) {
  TempDir dir;
  testing::WriteFile(dir / "file.prn", "old");
  // Nobody reads this pipe, so a lookup that opened it for writing in blocking mode would hang the
  // test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "file.prn", dir / "link.prn");
  // The last name uses a plain file as a folder. That fails differently from a name that is merely
  // absent, hence kUnknown and not kMissing.
  const std::vector<std::pair<std::string, LocalPort::Kind>> names = {
      {(dir / "file.prn").string(), LocalPort::Kind::kFile},
      {(dir / "link.prn").string(), LocalPort::Kind::kFile},
      {(dir / "pipe").string(), LocalPort::Kind::kFifo},
      {dir.path().string(), LocalPort::Kind::kFolder},
      {"NUL", LocalPort::Kind::kDevice},
      {(dir / "new.prn").string(), LocalPort::Kind::kMissing},
      {(dir / "file.prn/below").string(), LocalPort::Kind::kUnknown}};
  for (const auto& [name, kind] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LookAtLocalPort(name).kind, kind);
  }
  // The old text and the absent new.prn show that looking neither empties nor creates a file.
  EXPECT_EQ(testing::ReadFile(dir / "file.prn"), "old");
  EXPECT_FALSE(fs::exists(dir / "new.prn"));
  EXPECT_EQ(LookAtLocalPort("nul").where, "nul (/dev/null)");
}

// Nothing is ever read from a port, so a pass asks for no more than writing.
TEST(PassOpenFlagsTest, OpensForWritingOnlyAndCreatesOnlyWhereAllowed) {
  TempDir dir;
  LocalPort missing = LookAtLocalPort((dir / "new.prn").string());
  // The access mode is a value under a mask, not a flag of its own, so it is compared after
  // masking with O_ACCMODE.
  EXPECT_EQ(PassOpenFlags(missing) & O_ACCMODE, O_WRONLY);
  EXPECT_NE(PassOpenFlags(missing) & O_CREAT, 0);
  // Absent like new.prn, but inside /dev: with O_CREAT, a pass could leave a plain file where the
  // adapter's device belongs.
  LocalPort absent_device = LookAtLocalPort("/dev/kestrava-test-no-such-adapter");
  EXPECT_EQ(PassOpenFlags(absent_device) & O_CREAT, 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A pipe's open waits for its reader, as a pass waits for a printer.
  EXPECT_EQ(PassOpenFlags(LookAtLocalPort((dir / "pipe").string())) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace kestrava
