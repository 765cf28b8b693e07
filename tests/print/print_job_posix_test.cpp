#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "print/print_job.h"
#include "status/port_status.h"
#include "support/fixture.h"
#include "support/print_job_fixture.h"
#include "support/program.h"
#include "support/pty.h"
#include "support/recording.h"
#include "support/row_name.h"
#include "support/text.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::kPortError;
using testing::kWriteError;
using testing::Notice;
using testing::PrintJobTest;
using testing::ReadFile;
using testing::TargetLog;
using testing::WatchedLines;

TEST_F(PrintJobTest, AMissingMappedDeviceShowsTheConnectionNoticeAndCreatesNothing) {
  if (std::filesystem::exists("/dev/lp8"))
    KESTRAVA_FIXTURE_MISSING("/dev/lp8 exists on this machine");
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", "lpt9"), PrintOutcome::kPortNotOpened);
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure, (Failure{"lpt9 (/dev/lp8)", "No such file or directory"}));
  EXPECT_FALSE(std::filesystem::exists("/dev/lp8"));
}

TEST_F(PrintJobTest, AFullDeviceShowsTheWriteNotice) {
  if (!std::filesystem::exists("/dev/full")) KESTRAVA_FIXTURE_MISSING("no /dev/full");
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", "/dev/full"), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(result_.failure, (Failure{"/dev/full", "No space left on device"}));
}

TEST_F(PrintJobTest, ATerminalGetsEachLineInOneHandOverAsSoonAsItsCrIsWritten) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  auto log = std::make_shared<TargetLog>();
  const PortOpener open = [&](std::string_view name) -> OpenedPort {
    OpenedTarget opened = OpenPlatformTarget(name);
    if (!opened) return Unexpected{opened.error()};
    return PrinterPort(std::make_unique<testing::ObservedTarget>(std::move(opened->target), log));
  };
  WatchedLines lines({"12.5\xD4\xAA", "k\n", "\xC0\xEF\xB3\xCC:3Km"});
  std::vector<std::string> seen_before_line;
  lines.on_fetch = [&](std::size_t) { seen_before_line.push_back(pty.ReadAvailable()); };
  EXPECT_EQ(Print(lines, "2", pty.slave_name(), open), PrintOutcome::kPrinted);
  seen_before_line.push_back(pty.ReadAvailable());

  const std::vector<std::string> expected_lines = {Bytes("1B 31 02 <1> <2> <.> <5> <元> 0D"),
                                                   Bytes("6B 0A"), Bytes("0D"),
                                                   Bytes("C0 EF B3 CC <:> <3> <km> 0D")};
  EXPECT_EQ(log->hand_overs, expected_lines);
  ASSERT_EQ(seen_before_line.size(), 4u);
  EXPECT_EQ(seen_before_line[0], "");
  EXPECT_EQ(Hex(seen_before_line[1]), Hex(expected_lines[0]));
  EXPECT_EQ(Hex(seen_before_line[2]), Hex(expected_lines[1] + expected_lines[2]));
  EXPECT_EQ(Hex(seen_before_line[3]), Hex(expected_lines[3]));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(PrintJobTest, ATerminalThatGoesAwayMidPassShowsTheWriteNotice) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  WatchedLines lines({"one", "two", "three"});
  lines.on_fetch = [&](std::size_t index) {
    if (index == 1) {
      pty.CloseMaster();
    }
  };
  EXPECT_EQ(Print(lines, "2", pty.slave_name()), PrintOutcome::kWriteFailed);
  EXPECT_EQ(notices_, std::vector<Notice>{kWriteError});
  EXPECT_EQ(lines.fetched, (std::vector<std::size_t>{0, 1}));
}

// Two passes on one device at once: the second is refused at once, and the device gets the first
// receipt whole, never the two interleaved.
TEST_F(PrintJobTest, ASecondPassOnABusyDeviceGetsTheConnectionNoticeAtOnce) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  testing::WhileAPassHolds(pty.slave_name(), [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Print(testing::LineList({"second one", "second two"}), "2", pty.slave_name()),
              PrintOutcome::kPortNotOpened);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  });
  EXPECT_EQ(notices_, std::vector<Notice>{kPortError});
  EXPECT_EQ(result_.failure.reason, "the device is in use by another pass");
  EXPECT_EQ(pty.ReadAvailable(), Bytes("1B 31 02") + "first one\r" + "first two\r");

  // Once the first pass has ended, the device is free again.
  EXPECT_EQ(Print(testing::LineList({"third"}), "2", pty.slave_name()), PrintOutcome::kPrinted);
  EXPECT_EQ(pty.ReadAvailable(), Bytes("1B 31 02") + "third\r");
}

TEST_F(PrintJobTest, AMissingDeviceTypedAsAPathShowsTheConnectionNoticeAndCreatesNothing) {
  const std::string missing = "/dev/kestrava-test-no-such-adapter";
  ASSERT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", missing), PrintOutcome::kPortNotOpened);
  EXPECT_EQ(result_.failure, (Failure{missing, "No such file or directory"}));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A pipe's reader stands in for the printer: bytes count as printed once a reader took them.
class FifoPortTest : public PrintJobTest {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }

  // Reads from the pipe once it has been opened, up to `limit` bytes, then closes it.
  std::future<std::string> Reader(std::size_t limit = std::string::npos) {
    return std::async(std::launch::async, [this, limit] {
      // Opened once a pass holds the pipe and waits for its reader, as a reader that comes late
      // would.
      testing::AwaitTrue(
          [this] { return AskPortStatus(fifo_.string()).state == PortState::kBusy; });
      const int fd = ::open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);
      std::string got;
      char chunk[4096];
      while (got.size() < limit) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - got.size()));
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
      }
      ::close(fd);
      return got;
    });
  }

  std::filesystem::path fifo_ = dir_ / "printer.fifo";
};

TEST_F(FifoPortTest, AReaderThatComesLateGetsTheWholeReceipt) {
  std::future<std::string> reader = Reader();
  const std::vector<std::string> lines(5000, std::string(20, 'a'));  // over 64 KiB
  EXPECT_EQ(Print(testing::LineList(lines), "2", fifo_.string()), PrintOutcome::kPrinted)
      << result_.failure.reason;
  std::string expected = Bytes("1B 31 02");
  for (const std::string& line : lines) expected += line + "\r";
  EXPECT_EQ(reader.get(), expected);
}

TEST_F(FifoPortTest, AReaderThatGoesAwayIsTheWriteErrorWithALongReceipt) {
  std::future<std::string> reader = Reader(100);
  const std::vector<std::string> lines(5000, std::string(20, 'a'));
  EXPECT_EQ(Print(testing::LineList(lines), "2", fifo_.string()), PrintOutcome::kWriteFailed);
  EXPECT_EQ(result_.failure.reason, "the reader went away before taking every byte");
  EXPECT_EQ(reader.get().size(), 100u);
}

TEST_F(FifoPortTest, AReaderThatGoesAwayIsTheWriteErrorWithAShortReceipt) {
  // The whole receipt fits in the pipe before the reader takes its first bytes.
  std::future<std::string> reader = Reader(3);
  EXPECT_EQ(Print(testing::LineList({"one", "two"}), "2", fifo_.string()),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(result_.failure.reason, "the reader went away before taking every byte");
  EXPECT_EQ(reader.get(), Bytes("1B 31 02"));
}

// As `--port /dev/stdout | head -c 100` reaches it: a pipe whose reader stops early.
TEST_F(PrintJobTest, APipeReachedThroughItsDescriptorIsTheWriteErrorWhenItsReaderStops) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::future<std::size_t> reader = std::async(std::launch::async, [&] {
    char taken[100];
    std::size_t got = 0;
    while (got < sizeof taken) {
      const ssize_t n = ::read(ends[0], taken + got, sizeof taken - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    return got;
  });
  const std::vector<std::string> lines(5000, std::string(20, 'a'));
  EXPECT_EQ(Print(testing::LineList(lines), "2", "/proc/self/fd/" + std::to_string(ends[1])),
            PrintOutcome::kWriteFailed);
  EXPECT_EQ(result_.failure.reason, "the reader went away before taking every byte");
  EXPECT_EQ(reader.get(), 100u);
  ::close(ends[1]);
}

TEST_F(PrintJobTest, ATerminalGetsBackItsSettingsAndIsNoLongerExclusiveAfterAPass) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok() && pty.HoldSlave());
  const testing::Pty::State before = pty.HeldState();
  ASSERT_NE(before.settings.c_lflag & ICANON, 0u);
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", pty.slave_name()), PrintOutcome::kPrinted);
  EXPECT_TRUE(pty.HeldState().SameModes(before));
  EXPECT_EQ(pty.HeldState().exclusive, 0);
  EXPECT_EQ(pty.ReadAvailable(), Bytes("1B 31 02") + "a\r");
}

// Runs `body` in a child process as the unprivileged user, returning its exit status.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Another user is kept out of a terminal a pass holds by its exclusive flag before the lock is
// ever reached; the reason is still the device being in use.
TEST_F(PrintJobTest, ASecondPassByAnotherUserIsToldTheDeviceIsInUse) {
  if (geteuid() != 0) KESTRAVA_FIXTURE_MISSING("switching to the user nobody needs root");
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  std::filesystem::permissions(pty.slave_name(), std::filesystem::perms::all);
  int status = -1;
  testing::WhileAPassHolds(pty.slave_name(), [&] {
    status = AsNobody([&] {
      Print(testing::LineList({"second"}), "2", pty.slave_name());
      return result_.failure.reason == "the device is in use by another pass or program" ? 0 : 1;
    });
  });
  EXPECT_EQ(status, 0);
}

TEST_F(PrintJobTest, AFileThatCannotBeWrittenShowsTheConnectionNotice) {
  testing::WriteFile(out_, "read only");
  std::filesystem::permissions(out_, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto attempt = [&]() {
    notices_.clear();
    const PrintOutcome outcome = Print(testing::LineList({"a"}), "2", out_.string());
    return outcome == PrintOutcome::kPortNotOpened && notices_ == std::vector<Notice>{kPortError}
               ? 0
               : 1;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(attempt(), 0);
  } else {
    // Root may write any file, so the pass is tried as nobody, who may reach the folder.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const int status = AsNobody(attempt);
    if (status == 100) KESTRAVA_FIXTURE_MISSING("cannot switch to the user nobody here");
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ReadFile(out_), "read only");
}

// Where the links lead decides, not how the name is spelt: a link to an unplugged adapter never
// leaves a file in the device folder, and --status does not promise one.
struct LinkCase : testing::NamedRow<LinkCase> {
  const char* link;    // made in the scratch folder
  const char* target;  // where it points
  const char* port;    // the name printed to, in the scratch folder
};

class LinkIntoTheDeviceFolderTest : public PrintJobTest,
                                    public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkIntoTheDeviceFolderTest, ShowsTheConnectionNoticeAndCreatesNothing) {
  const std::string missing = "/dev/kestrava-test-no-such-adapter";
  ASSERT_FALSE(std::filesystem::exists(missing));
  std::filesystem::create_symlink(GetParam().target, dir_ / GetParam().link);
  const std::string port = (dir_ / GetParam().port).string();
  const PortStatus status = AskPortStatus(port);
  EXPECT_EQ(status.state, PortState::kUnreachable) << status.detail;
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", port), PrintOutcome::kPortNotOpened);
  EXPECT_EQ(result_.failure.reason, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkIntoTheDeviceFolderTest,
    ::testing::Values(LinkCase{"LinkToAnUnpluggedAdapter", "printer-link",
                               "/dev/kestrava-test-no-such-adapter", "printer-link"},
                      LinkCase{"FolderLinkIntoTheDeviceFolder", "devices", "/dev",
                               "devices/kestrava-test-no-such-adapter"}),
    testing::RowName());

// /dev/shm is a folder for files that happens to lie under /dev: a file there is emptied and
// made as anywhere else.
TEST_F(PrintJobTest, AFileInSharedMemoryIsEmptiedOrCreatedLikeAnyFile) {
  if (!std::filesystem::is_directory("/dev/shm")) KESTRAVA_FIXTURE_MISSING("no /dev/shm here");
  const std::filesystem::path file =
      "/dev/shm/kestrava-test-" + std::to_string(::getpid()) + ".prn";
  for (const char* previous : {"an earlier and much longer receipt\n", "<missing>"}) {
    SCOPED_TRACE(previous);
    std::filesystem::remove(file);
    if (std::string_view(previous) != "<missing>") testing::WriteFile(file, previous);
    EXPECT_EQ(AskPortStatus(file.string()).state, PortState::kReady);
    EXPECT_EQ(Print(testing::LineList({"a"}), "2", file.string()), PrintOutcome::kPrinted)
        << result_.failure.reason;
    EXPECT_EQ(Hex(ReadFile(file)), Hex(Bytes("1B 31 02") + "a\r"));
  }
  std::filesystem::remove(file);
}

// Ends one test's work on the calling thread's signal mask, whatever the test does to it.
class SignalMaskGuard {
 public:
  SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, nullptr, &saved_); }
  ~SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_{};
};

// A port opened on one thread and written and closed on another leaves the second thread's signal
// mask as it was: what a hand-over blocks, it unblocks on its own thread.
TEST_F(PrintJobTest, AHandOverLeavesTheThreadsSignalMaskAsItWas) {
  const SignalMaskGuard guard;
  sigset_t only_usr2;
  sigemptyset(&only_usr2);
  sigaddset(&only_usr2, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &only_usr2, nullptr);
  std::optional<PrinterPort> port;
  std::thread([&] {
    OpenedPort opened = OpenPrinterPort(out_.string());
    if (opened) port.emplace(std::move(opened).value());
  }).join();
  ASSERT_TRUE(port.has_value());
  port->Write(reinterpret_cast<const unsigned char*>("a\r"), 2);
  port->Close();
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGUSR2), 1);
  EXPECT_EQ(sigismember(&now, SIGPIPE), 0);
  EXPECT_EQ(Printed(), Hex("a\r"));
}

// What --status answers for a user other than root is what a pass then does: ready exactly when
// the pass prints. The pass asks only for writing, so a file that may be written but not read
// prints, and a terminal that may be read but not written is refused by both.
struct AgreementCase : testing::NamedRow<AgreementCase> {
  bool printed;
};

class StatusAgreesWithThePassTest : public PrintJobTest,
                                    public ::testing::WithParamInterface<AgreementCase> {
 protected:
  // Returns the port to ask and print to, made ready for this row.
  std::string Prepare() {
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string row = GetParam().name;
    const fs::path file = dir_ / "port.prn";
    if (row == "WriteOnlyFile" || row == "ReadOnlyFile") {
      testing::WriteFile(file, "old");
      if (::chown(file.c_str(), 65534, 65534) != 0) return {};
      fs::permissions(file, row == "WriteOnlyFile" ? fs::perms::owner_write
                                                   : fs::perms::owner_read | fs::perms::group_read |
                                                         fs::perms::others_read);
      return file.string();
    }
    if (row == "NewFileInAFolderOfTheirs" || row == "NewFileInAFolderOfAnother") {
      fs::create_directory(dir_ / "folder");
      if (row == "NewFileInAFolderOfTheirs" &&
          ::chown((dir_ / "folder").c_str(), 65534, 65534) != 0) {
        return {};
      }
      return (dir_ / "folder/new.prn").string();
    }
    // A terminal its user may read but not write.
    if (!pty_.ok()) return {};
    fs::permissions(pty_.slave_name(), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
    return pty_.slave_name();
  }
  testing::Pty pty_;
};

TEST_P(StatusAgreesWithThePassTest, ForAUserOtherThanRoot) {
  if (geteuid() != 0) KESTRAVA_FIXTURE_MISSING("switching to the user nobody needs root");
  const std::string port = Prepare();
  ASSERT_FALSE(port.empty()) << "the row's port could not be made";
  // The child reports 1 for ready and 2 for printed, each only when it holds.
  const int status = AsNobody([&] {
    const bool ready = AskPortStatus(port).state == PortState::kReady;
    const bool printed = Print(testing::LineList({"a"}), "2", port) == PrintOutcome::kPrinted;
    return (ready ? 1 : 0) | (printed ? 2 : 0);
  });
  ASSERT_LT(status, 4) << "the child could not become nobody";
  const bool ready = (status & 1) != 0;
  const bool printed = (status & 2) != 0;
  EXPECT_EQ(ready, printed);
  EXPECT_EQ(printed, GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Ports, StatusAgreesWithThePassTest,
                         ::testing::Values(AgreementCase{"WriteOnlyFile", true},
                                           AgreementCase{"ReadOnlyFile", false},
                                           AgreementCase{"NewFileInAFolderOfTheirs", true},
                                           AgreementCase{"NewFileInAFolderOfAnother", false},
                                           AgreementCase{"TerminalTheyMayOnlyRead", false}),
                         testing::RowName());

// A pipe stands in for a printer, so it takes one pass at a time as a device does.
TEST_F(FifoPortTest, ASecondPassIsRefusedAtOnceAndStatusSaysBusy) {
  std::future<std::string> reader = Reader();
  PortStatus status;
  testing::WhileAPassHolds(fifo_.string(), [&] {
    status = AskPortStatus(fifo_.string());
    EXPECT_EQ(Print(testing::LineList({"second one", "second two"}), "2", fifo_.string()),
              PrintOutcome::kPortNotOpened);
  });
  EXPECT_EQ(status.state, PortState::kBusy) << status.detail;
  EXPECT_EQ(result_.failure.reason, "the pipe is in use by another pass");
  EXPECT_EQ(reader.get(), Bytes("1B 31 02") + "first one\r" + "first two\r");
  EXPECT_EQ(AskPortStatus(fifo_.string()).state, PortState::kReady);
}

// The first pass takes the pipe while it still waits for a reader: a second pass is refused at
// once instead of waiting beside it and racing it for the reader.
TEST_F(FifoPortTest, APassWaitingForTheReaderAlreadyHoldsThePipe) {
  PrintResult first{};
  std::thread waiting([&] {
    testing::LineList lines({"first"});
    first = PrintJob(lines, "2", fifo_.string(), [](std::string_view, std::string_view) {});
  });
  EXPECT_TRUE(
      testing::AwaitTrue([&] { return AskPortStatus(fifo_.string()).state == PortState::kBusy; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(testing::LineList({"second"}), "2", fifo_.string()),
            PrintOutcome::kPortNotOpened);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(result_.failure.reason, "the pipe is in use by another pass");
  std::future<std::string> reader = Reader();
  EXPECT_EQ(reader.get(), Bytes("1B 31 02") + "first\r");
  waiting.join();
  EXPECT_EQ(first.outcome, PrintOutcome::kPrinted) << first.failure.reason;
}

// A missing file is made only where the system would make it for the name as typed, and
// --status says so beforehand: a folder on the way that is gone fails even where ".." would
// leave it, and a link leads the file to where it points.
struct NewFileCase : testing::NamedRow<NewFileCase> {
  const char* port;  // in the scratch folder
  const char* made;  // where the receipt lands, in the scratch folder; empty: nowhere
};

class NewFileTest : public PrintJobTest, public ::testing::WithParamInterface<NewFileCase> {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(dir_ / "elsewhere.prn", dir_ / "file-link");
    std::filesystem::create_symlink(dir_ / "missing/x.prn", dir_ / "link-into-nothing");
  }
};

TEST_P(NewFileTest, IsMadeWhereTheSystemWouldMakeItAndNowhereElse) {
  const std::string port = (dir_ / GetParam().port).string();
  const bool made = *GetParam().made != '\0';
  EXPECT_EQ(AskPortStatus(port).state == PortState::kReady, made);
  EXPECT_EQ(Print(testing::LineList({"a"}), "2", port) == PrintOutcome::kPrinted, made)
      << result_.failure.reason;
  if (made) {
    EXPECT_EQ(ReadFile(dir_ / GetParam().made), Bytes("1B 31 02") + "a\r");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "r.prn"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NewFileTest,
    ::testing::Values(NewFileCase{"InAFolderThatIsThere", "new.prn", "new.prn"},
                      NewFileCase{"ThroughAFolderThatIsGone", "gone/../r.prn", ""},
                      NewFileCase{"ThroughALinkToAFileElsewhere", "file-link", "elsewhere.prn"},
                      NewFileCase{"ThroughALinkIntoAFolderThatIsGone", "link-into-nothing", ""}),
    testing::RowName());

}  // namespace
}  // namespace kestrava
