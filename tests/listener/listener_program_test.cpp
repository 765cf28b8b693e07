// The virtual printer as the real program, kestrava-preview --listen, at its real boundaries: real
// senders (kestrava-print and sockets of the test's own), real signals, real files and pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "preview/dump.h"
#include "support/fixture.h"
#include "support/program.h"
#include "support/readme.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunningProgram;
using testing::TempDir;

// The listener as a till's script starts it, on a port of its own choosing.
class Listener {
 public:
  explicit Listener(const fs::path& folder, const std::vector<std::string>& before = {},
                    const std::function<void()>& in_child = {},
                    const std::string& address = "tcp://127.0.0.1:0",
                    const std::vector<std::string>& after = {})
      : program_(Command(folder, before, address, after), {}, in_child) {}

  // Waits for the line that says where it listens, and reads the port from it.
  [[nodiscard]] bool Started() {
    const bool said = testing::AwaitTrue(
        [&] { return program_.Err().find("listening on") != std::string::npos; }, 20000);
    if (!said) return false;
    const std::string err = program_.Err();
    const std::size_t at = err.find("tcp://");
    port_ = err.substr(at, err.find(';', at) - at);
    return true;
  }

  const std::string& port() const { return port_; }
  RunningProgram& program() { return program_; }

  // Waits until the listener has said `count` lines on its standard output.
  [[nodiscard]] bool AwaitLines(std::size_t count, int wait_ms = 60000) const {
    return testing::AwaitTrue(
        [&] {
          const std::string out = program_.Out();
          return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= count;
        },
        wait_ms);
  }

  // Ends it as an operator's Ctrl+C does; returns its exit status.
  int Stop() {
    ::kill(program_.pid(), SIGTERM);
    return program_.Wait(20000);
  }

 private:
  static std::vector<std::string> Command(const fs::path& folder,
                                          const std::vector<std::string>& before,
                                          const std::string& address,
                                          const std::vector<std::string>& after) {
    std::vector<std::string> args = before;
    for (const std::string& arg : {std::string(KESTRAVA_PREVIEW_PROGRAM), "--listen=" + address,
                                   std::string("--into"), folder.string()}) {
      args.push_back(arg);
    }
    args.insert(args.end(), after.begin(), after.end());
    return args;
  }

  RunningProgram program_;
  std::string port_;
};

// Prints `text` with the real kestrava-print on `port`; returns its exit status.
int PrintWithTheTool(const std::string& text, const std::string& port, const fs::path& scratch) {
  const fs::path receipt = scratch / ("receipt-" + std::to_string(std::hash<std::string>()(text)));
  testing::WriteFile(receipt, text);
  RunningProgram print({KESTRAVA_PRINT_PROGRAM, "--port", port, receipt.string()});
  const int status = print.Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns the bytes a pass writes for `text`, as the tool prints it into a file port.
std::string StreamOf(const std::string& text, const fs::path& scratch) {
  const fs::path file = scratch / ("stream-" + std::to_string(std::hash<std::string>()(text)));
  EXPECT_EQ(PrintWithTheTool(text, file.string(), scratch), 0);
  return ReadFile(file);
}

// Connects as a sender of the test's own.
net::Socket Connect(const std::string& port) {
  const NetworkPrinter printer{
      "127.0.0.1", static_cast<std::uint16_t>(std::stoi(port.substr(port.rfind(':') + 1)))};
  const auto addresses = LookUp(printer, net::Clock::now() + std::chrono::seconds(5), nullptr);
  EXPECT_TRUE(addresses);
  if (!addresses) return {};
  Result<net::Socket, net::SocketError> connected =
      net::Socket::Connect(*addresses->get(), net::Clock::now() + std::chrono::seconds(5));
  EXPECT_TRUE(connected);
  return connected ? std::move(connected).value() : net::Socket();
}

// Sends a job and ends it; returns everything the printer sends back before it closes, or
// "<reset>" when it resets the connection.
std::string SendAndHear(const std::string& port, std::string_view job) {
  net::Socket sender = Connect(port);
  std::span<const unsigned char> rest(reinterpret_cast<const unsigned char*>(job.data()),
                                      job.size());
  while (!rest.empty()) {
    const auto sent = sender.Send(rest);
    if (!sent) return "<reset>";
    rest = rest.subspan(*sent);
    if (*sent == 0) static_cast<void>(sender.AwaitWritable(100));
  }
  static_cast<void>(sender.ShutdownSending());
  std::string heard;
  for (int i = 0; i < 300; ++i) {
    if (!sender.AwaitReadable(100)) continue;
    const auto received = sender.Receive(&heard);
    if (!received) return "<reset>";
    if (*received == net::Socket::Received::kEnd) return heard;
  }
  return "<no answer>";
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The test's scratch folder, which its own listener keeps jobs in under jobs/.
class ListenerProgramTest : public ::testing::Test {
 protected:
  fs::path Jobs() const { return dir_ / "jobs"; }
  TempDir dir_;
};

TEST_F(ListenerProgramTest, ServesUntilASignalAndSumsUpWithTheChecksApart) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  EXPECT_EQ(listener.program().Err(), "kestrava-preview: listening on " + listener.port() +
                                          "; jobs go to " + Jobs().string() + "\n");
  EXPECT_EQ(PrintWithTheTool("28.75\xE5\x85\x83\n", listener.port(), dir_.path()), 0);
  // A check whether the printer is there, as --status makes: connected, and nothing sent.
  EXPECT_EQ(SendAndHear(listener.port(), ""), "");
  EXPECT_EQ(PrintWithTheTool("b\n", listener.port(), dir_.path()), 0);
  ASSERT_TRUE(listener.AwaitLines(3)) << listener.program().Out();
  ASSERT_EQ(listener.Stop(), 0);
  // A job's line comes once it is drawn, a check's at once: the order of the two may vary.
  std::istringstream lines(listener.program().Out());
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 4u) << listener.program().Out();
  EXPECT_EQ(said[3], "jobs received 2, stored 2; connections that sent nothing 1");
  said.pop_back();
  const auto find = [&](const std::string& end) {
    return std::count_if(said.begin(), said.end(), [&](const std::string& line) {
      // After the time of day and the sender's address and port.
      return line.find(" 127.0.0.1:") == 8 && line.ends_with(end);
    });
  };
  EXPECT_EQ(find(": bytes 64, lines 1, " + (Jobs() / "job-000001.png").string()), 1);
  EXPECT_EQ(find(": connected and sent nothing, as a check does; no job"), 1);
  EXPECT_EQ(find(": bytes 5, lines 1, " + (Jobs() / "job-000002.png").string()), 1);
  EXPECT_EQ(NamesIn(Jobs()),
            (std::vector<std::string>{"job-000001.png", "job-000001.prn", "job-000001.txt",
                                      "job-000002.png", "job-000002.prn", "job-000002.txt"}));
}

TEST_F(ListenerProgramTest, PortZeroTakesAFreePortAndTheLineNamesIt) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  EXPECT_TRUE(listener.port().starts_with("tcp://127.0.0.1:")) << listener.port();
  EXPECT_NE(listener.port(), "tcp://127.0.0.1:0");
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  EXPECT_TRUE(listener.AwaitLines(1));
  EXPECT_EQ(listener.Stop(), 0);
}

// Every sender that is told its receipt arrived finds it stored, byte for byte, though eight long
// receipts come at once and each takes the listener a while to draw.
TEST_F(ListenerProgramTest, EveryJobItConfirmsIsStoredThoughEightComeAtOnce) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  std::vector<std::string> receipts;
  for (int sender = 0; sender < 8; ++sender) {
    std::string text;
    for (int line = 0; line < 1100; ++line) {
      text += "收据 " + std::to_string(sender) + " 合计: " + std::to_string(line) + ".50元\n";
    }
    receipts.push_back(text);
  }
  std::vector<std::future<int>> sent;
  for (const std::string& text : receipts) {
    sent.push_back(std::async(
        std::launch::async, [&] { return PrintWithTheTool(text, listener.port(), dir_.path()); }));
  }
  std::set<std::string> confirmed;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].get() == 0) confirmed.insert(StreamOf(receipts[i], dir_.path()));
  }
  EXPECT_EQ(confirmed.size(), 8u);
  std::set<std::string> stored;
  for (int job = 1; job <= 8; ++job) {
    char name[32];
    std::snprintf(name, sizeof name, "job-%06d.prn", job);
    stored.insert(ReadFile(Jobs() / name));
  }
  for (const std::string& stream : confirmed) EXPECT_EQ(stored.count(stream), 1u);
  EXPECT_EQ(listener.Stop(), 0);
}

// Silent connections hold places among the jobs coming in, never the next sender: it is served,
// or told it was not, and never told of a receipt printed that was not stored.
TEST_F(ListenerProgramTest, EightSilentConnectionsLeaveTheNinthSenderServed) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  std::vector<net::Socket> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(Connect(listener.port()));
  const std::string text = "the ninth\n";
  ASSERT_EQ(PrintWithTheTool(text, listener.port(), dir_.path()), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-000001.prn"), StreamOf(text, dir_.path()));
  EXPECT_EQ(listener.Stop(), 0);
}

// Whenever the listener dies, every job a sender was told of is in the folder when it starts
// again, drawn whole, under a number of its own, and nothing half made is left.
TEST_F(ListenerProgramTest, AKillAtAnyMomentLosesNoConfirmedJob) {
  std::mt19937 random(20261216);
  std::map<std::string, std::string> confirmed;  // stream: what the sender sent
  int sent = 0;
  for (int round = 0; round < 5; ++round) {
    Listener listener(Jobs());
    ASSERT_TRUE(listener.Started()) << listener.program().Err();
    std::vector<std::string> texts;
    for (int sender = 0; sender < 6; ++sender) {
      std::string text;
      for (int line = 0; line < 10 * (sender + 1); ++line) {
        text += "round " + std::to_string(round) + " sender " + std::to_string(sender) + " line " +
                std::to_string(line) + " 12.5元\n";
      }
      texts.push_back(text);
    }
    std::vector<std::future<int>> senders;
    for (const std::string& text : texts) {
      senders.push_back(std::async(std::launch::async, [&] {
        return PrintWithTheTool(text, listener.port(), dir_.path());
      }));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random)));
    ::kill(listener.program().pid(), SIGKILL);
    listener.program().Wait();
    for (std::size_t i = 0; i < senders.size(); ++i) {
      ++sent;
      if (senders[i].get() == 0) confirmed[StreamOf(texts[i], dir_.path())] = texts[i];
    }
  }
  // The next start draws what the dead ones stored and did not draw.
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  const auto undrawn = [&] {
    for (const std::string& name : NamesIn(Jobs())) {
      if (name.ends_with(".prn") &&
          !fs::exists(Jobs() / (name.substr(0, name.size() - 4) + ".txt"))) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(testing::AwaitTrue([&] { return !undrawn(); }, 120000));
  EXPECT_EQ(listener.Stop(), 0);

  std::set<std::string> stored;
  for (const std::string& name : NamesIn(Jobs())) {
    EXPECT_FALSE(name.starts_with(".")) << "a scratch file is left: " << name;
    if (!name.ends_with(".prn")) continue;
    const std::string job = name.substr(0, name.size() - 4);
    EXPECT_TRUE(fs::exists(Jobs() / (job + ".png"))) << job;
    EXPECT_TRUE(fs::exists(Jobs() / (job + ".txt"))) << job;
    // One stream a number: none was numbered twice, nor two mixed in one.
    EXPECT_TRUE(stored.insert(ReadFile(Jobs() / name)).second) << name;
    EXPECT_EQ(ReadFile(Jobs() / (job + ".txt")), DumpStream(ReadFile(Jobs() / name))) << job;
  }
  for (const auto& [stream, text] : confirmed) {
    EXPECT_EQ(stored.count(stream), 1u) << "confirmed, and lost: " << text.substr(0, 40);
  }
  std::cout << confirmed.size() << " of " << sent << " receipts were confirmed before a kill\n";
}

// A signal during a drawing ends the listener at once and leaves the job to the next listener
// on the folder, which draws it whole: never a dump without its picture.
TEST_F(ListenerProgramTest, ASignalDuringADrawingLeavesTheJobToTheNextListener) {
  std::string text;
  for (int line = 0; line < 1100; ++line) text += "合计: " + std::to_string(line) + ".50元\n";
  {
    Listener listener(Jobs());
    ASSERT_TRUE(listener.Started()) << listener.program().Err();
    ASSERT_EQ(PrintWithTheTool(text, listener.port(), dir_.path()), 0);
    const int status = listener.Stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(listener.program().Out().ends_with("jobs received 1, stored 1\n"))
        << listener.program().Out();
    EXPECT_EQ(fs::exists(Jobs() / "job-000001.txt"), fs::exists(Jobs() / "job-000001.png"));
  }
  const bool drawn_already = fs::exists(Jobs() / "job-000001.txt");
  Listener next(Jobs());
  ASSERT_TRUE(next.Started()) << next.program().Err();
  if (!drawn_already) {
    ASSERT_TRUE(next.AwaitLines(1)) << next.program().Out();
    EXPECT_NE(next.program().Out().find(" an earlier run: bytes "), std::string::npos)
        << next.program().Out();
  }
  EXPECT_EQ(next.Stop(), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-000001.prn"), StreamOf(text, dir_.path()));
  EXPECT_TRUE(fs::exists(Jobs() / "job-000001.png"));
  EXPECT_EQ(ReadFile(Jobs() / "job-000001.txt"), DumpStream(ReadFile(Jobs() / "job-000001.prn")));
}

// A name in the folder that is already taken, a link planted by anyone included, is never
// written through: the job takes another number, or keeps its bytes without the file it could
// not make, and says so.
TEST_F(ListenerProgramTest, NeverWritesThroughALinkPlantedInItsFolder) {
  fs::create_directories(Jobs());
  const fs::path victim = dir_ / "victim";
  testing::WriteFile(victim, "precious");
  // A job an earlier run stored, with a planted picture beside it, and one stored through a link.
  testing::WriteFile(Jobs() / "job-000001.prn",
                     "\x1B"
                     "1\x02"
                     "a\r");
  fs::create_symlink(victim, Jobs() / "job-000001.png");
  fs::create_symlink(victim, Jobs() / "job-000002.prn");
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  // Planted while it runs: the next numbers' picture and dump, one of them a link to nowhere.
  fs::create_symlink(victim, Jobs() / "job-000003.png");
  fs::create_symlink(dir_ / "made-through-a-link", Jobs() / "job-000004.txt");
  EXPECT_EQ(PrintWithTheTool("c\n", listener.port(), dir_.path()), 0);
  ASSERT_TRUE(listener.AwaitLines(2)) << listener.program().Out();
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "made-through-a-link"));
  // The planted picture was taken away, never written through, and the job drawn anew.
  EXPECT_FALSE(fs::is_symlink(Jobs() / "job-000001.png"));
  EXPECT_TRUE(fs::is_regular_file(Jobs() / "job-000001.png"));
  EXPECT_TRUE(fs::is_symlink(Jobs() / "job-000003.png"));
  EXPECT_TRUE(fs::is_symlink(Jobs() / "job-000004.txt"));
  EXPECT_EQ(ReadFile(Jobs() / "job-000005.prn"), StreamOf("c\n", dir_.path()));
  EXPECT_TRUE(fs::is_regular_file(Jobs() / "job-000005.png"));
}

// A link planted while a job is being drawn, in the picture's name, is left as it is: the picture
// is never written through it, whenever it comes.
TEST_F(ListenerProgramTest, ALinkPlantedWhileAJobIsDrawnIsNeverWrittenThrough) {
  const fs::path victim = dir_ / "victim";
  testing::WriteFile(victim, "precious");
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  std::string text;
  for (int line = 0; line < 1100; ++line) text += "合计: " + std::to_string(line) + ".50元\n";
  std::future<int> sent = std::async(
      std::launch::async, [&] { return PrintWithTheTool(text, listener.port(), dir_.path()); });
  // The picture takes a while to draw once the job is there.
  ASSERT_TRUE(testing::AwaitTrue([&] {
    return fs::exists(Jobs() / "job-000001.prn") || fs::exists(Jobs() / "job-000001.txt");
  }));
  std::error_code planted;
  fs::create_symlink(victim, Jobs() / "job-000001.png", planted);
  ASSERT_FALSE(planted) << "the picture was drawn before the link could be planted";
  EXPECT_EQ(sent.get(), 0);
  ASSERT_TRUE(listener.AwaitLines(1)) << listener.program().Out();
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_NE(listener.program().Out().find("no picture: " + (Jobs() / "job-000001.png").string() +
                                          " exists already and is left as it is"),
            std::string::npos)
      << listener.program().Out();
}

// A listener started without standard input and output opens them on the null device before any
// socket, so its lines never go into a connection: not even into one that is open while another
// job's line is written.
TEST_F(ListenerProgramTest, StandardStreamsClosedAtStartNeverReachAConnection) {
  Listener listener(Jobs(), {}, [] {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
  });
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  net::Socket open = Connect(listener.port());
  ASSERT_TRUE(open.valid());
  EXPECT_EQ(SendAndHear(listener.port(),
                        "\x1B"
                        "1\x02"
                        "a\r"),
            "");
  EXPECT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000001.txt"); }));
  static_cast<void>(open.ShutdownSending());
  std::string heard;
  for (int i = 0; i < 100; ++i) {
    if (!open.AwaitReadable(100)) continue;
    const auto received = open.Receive(&heard);
    if (!received || *received == net::Socket::Received::kEnd) break;
  }
  EXPECT_EQ(heard, "");
  EXPECT_EQ(listener.Stop(), 0);
}

// A pipe whose ends the test holds, as `| head -1` or a reader that stops reading gives one.
struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) read_end = ends[0], write_end = ends[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  int read_end = -1;
  int write_end = -1;
};

// A reader that goes away, as `| head -1` does, costs the lines it would have read, never the
// listener: it serves on and ends on a signal as always.
TEST_F(ListenerProgramTest, AReaderThatGoesAwayNeitherEndsNorStopsIt) {
  Pipe out;
  ASSERT_GE(out.read_end, 0);
  const int write_end = out.write_end;
  Listener listener(Jobs(), {}, [write_end] { ::dup2(write_end, STDOUT_FILENO); });
  ::close(std::exchange(out.write_end, -1));
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  char line[256];
  ASSERT_GT(::read(out.read_end, line, sizeof line), 0);
  ::close(std::exchange(out.read_end, -1));
  for (const char* text : {"b\n", "c\n", "d\n"}) {
    EXPECT_EQ(PrintWithTheTool(text, listener.port(), dir_.path()), 0) << text;
  }
  EXPECT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000004.txt"); }));
  const int status = listener.Stop();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A reader that stops reading fills the pipe; the listener drops the lines it has no room for,
// serves on, and ends on a signal with its summary as soon as it is asked.
TEST_F(ListenerProgramTest, AReaderThatStopsReadingHoldsUpNeitherServingNorTheEnd) {
  Pipe out;
  ASSERT_GE(out.read_end, 0);
  ASSERT_GT(::fcntl(out.write_end, F_SETPIPE_SZ, 4096), 0);
  const int write_end = out.write_end;
  Listener listener(Jobs(), {}, [write_end] { ::dup2(write_end, STDOUT_FILENO); });
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  // Each job line is some 100 bytes: far more of them than the pipe holds.
  for (int job = 1; job <= 120; ++job) {
    ASSERT_EQ(SendAndHear(listener.port(),
                          "\x1B"
                          "1\x02" +
                              std::to_string(job) + "\r"),
              "")
        << job;
  }
  EXPECT_EQ(PrintWithTheTool("still served\n", listener.port(), dir_.path()), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-000121.prn"), StreamOf("still served\n", dir_.path()));
  const int status = listener.Stop();
  ASSERT_TRUE(WIFEXITED(status)) << "it did not end by itself";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under a GBK locale, a folder named in GBK is named as it is on disk: its bytes go out once, as
// they came, never taken for UTF-8 and converted again.
TEST_F(ListenerProgramTest, NamesAFolderInTheTerminalsCodeSetAsItIsOnDisk) {
  const fs::path folder = dir_ / "\xD5\xBE";  // 站 in GBK
  Listener listener(folder, {"/usr/bin/env", "LC_ALL=zh_CN.GBK", "LANGUAGE=en",
                             "LOCPATH=" KESTRAVA_TEST_LOCALES});
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  EXPECT_EQ(listener.program().Err(), "kestrava-preview: listening on " + listener.port() +
                                          "; jobs go to " + folder.string() + "\n");
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  ASSERT_TRUE(listener.AwaitLines(1));
  EXPECT_TRUE(listener.program().Out().ends_with((folder / "job-000001.png").string() + "\n"))
      << testing::Hex(listener.program().Out());
  EXPECT_EQ(listener.Stop(), 0);
}

// The most of a stream a job may send, 8 MiB, as `piece` after piece.
std::string Repeated(std::string_view piece, std::size_t bytes = 8 * 1024 * 1024) {
  std::string stream;
  while (stream.size() + piece.size() <= bytes) stream += piece;
  return stream;
}

// A stream that repeats no short pattern of elements: text that changes, then a control byte.
std::string WithoutAShortPattern(std::size_t bytes) {
  std::string stream;
  for (std::size_t i = 0; stream.size() + 2 <= bytes; ++i) {
    stream += static_cast<char>('a' + i % 26);
    stream += '\x01';
  }
  return stream;
}

// The peak resident memory of a running program, in KiB.
std::uint64_t PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::uint64_t peak_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) peak_kib = std::stoull(line.substr(6));
  }
  return peak_kib;
}

// A stream of millions of elements, known ones or not, and what its dump says: empty for one
// that repeats nothing and is explained element by element.
// The streams are megabytes long: each row makes its own when it runs, so that merely listing or
// sharing out the tests costs no time.
using MakeStream = std::string (*)();

struct LongStream : testing::NamedRow<LongStream> {
  MakeStream stream;
  std::string dump;
};

class LongStreamTest : public ListenerProgramTest,
                       public ::testing::WithParamInterface<LongStream> {};

// Any stream costs the listener little more memory than its bytes, and its dump sums up in one
// line an element, or a short pattern of them, that repeats.
TEST_P(LongStreamTest, CostsLittleMemoryAndDumpsWhatRepeatsInALine) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  const std::string stream = GetParam().stream();
  EXPECT_EQ(SendAndHear(listener.port(), stream), "");
  // A dump of millions of lines takes minutes in the sanitizers' build.
  ASSERT_TRUE(listener.AwaitLines(1, 300000)) << listener.program().Out();
  // The picture of the longest receipt takes some 200 MiB; none of these prints much.
  EXPECT_LT(PeakKib(listener.program().pid()), 100u * 1024) << "peak resident memory in KiB";
  EXPECT_EQ(listener.Stop(), 0);
  const std::string dump = ReadFile(Jobs() / "job-000001.txt");
  // Compared whole, shown in part: a dump that fails may run to hundreds of megabytes.
  const std::string expected = GetParam().dump.empty() ? DumpStream(stream) : GetParam().dump;
  EXPECT_TRUE(dump == expected) << dump.size() << " bytes, from: " << dump.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LongStreamTest,
    ::testing::Values(
        LongStream{"LineSpacingCommands", [] { return Repeated("\x1B\x31\x02"); },
                   "1B 31 02 …  line spacing 2 dots, 2796202 in a row\nno unexpected element\n"},
        LongStream{"AnUnknownCommandAndAControlByte", [] { return Repeated("\x1B\x33\x02"); },
                   "1B 33 02 …  2796202 times: unknown command ESC 33 (unexpected, skipped), "
                   "then control byte (unexpected, skipped)\n5592404 unexpected elements\n"},
        LongStream{"EmptyBitImages", [] { return Repeated(std::string("\x1B\x4B\x00\x00", 4)); },
                   "1B 4B 00 00 …  bit image of 0 columns that matches no glyph (unexpected), "
                   "2097152 in a row\n2097152 unexpected elements\n"},
        // Its dump is some 25 times its size: far more than the memory a job may take.
        LongStream{"NoShortPattern", [] { return WithoutAShortPattern(4 * 1024 * 1024); }, ""}),
    testing::RowName());

// A job whose picture does not fit in the memory the listener may take keeps its bytes and says
// why it has no picture, and the listener serves on. The sanitizer build leaves it out: its
// allocator ends the process where new would throw.
TEST_F(ListenerProgramTest, AJobTooLargeForTheListenersMemoryKeepsItsBytesAndTheNextIsServed) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  // The first job loads the font and starts the drawing; from then on the listener may grow by
  // 64 MiB, less than the long receipt's picture of some 200 MiB needs and more than a short
  // one's.
  ASSERT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  ASSERT_TRUE(listener.AwaitLines(1));
  std::ifstream status("/proc/" + std::to_string(listener.program().pid()) + "/status");
  std::uint64_t kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) kib = std::stoull(line.substr(7));
  }
  ASSERT_GT(kib, 0u);
  const rlimit limit{(kib << 10) + (64u << 20), (kib << 10) + (64u << 20)};
  ASSERT_EQ(::prlimit(listener.program().pid(), RLIMIT_AS, &limit, nullptr), 0)
      << std::strerror(errno);
  std::string receipt;
  for (int line = 0; line < 1000; ++line) receipt += "合计: 28.75元 " + std::to_string(line) + "\n";
  EXPECT_EQ(PrintWithTheTool(receipt, listener.port(), dir_.path()), 0);
  EXPECT_EQ(PrintWithTheTool("b\n", listener.port(), dir_.path()), 0);
  ASSERT_TRUE(listener.AwaitLines(3)) << listener.program().Out();
  EXPECT_EQ(listener.Stop(), 0);
  const std::string out = listener.program().Out();
  EXPECT_NE(out.find((Jobs() / "job-000002.prn").string() +
                     "; no picture: more memory is needed than this machine gives"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("jobs received 3, stored 3\n")) << out;
  EXPECT_EQ(ReadFile(Jobs() / "job-000002.prn"), StreamOf(receipt, dir_.path()));
  EXPECT_FALSE(fs::exists(Jobs() / "job-000002.png"));
  EXPECT_TRUE(fs::exists(Jobs() / "job-000003.png"));
}

// A file the listener cannot write is named with the system's reason, and the job keeps what
// could be stored.
TEST_F(ListenerProgramTest, SaysWhyItsPictureAndDumpCannotBeWritten) {
  // Its lines go to a pipe, which no file size limit reaches.
  Pipe out;
  ASSERT_GE(out.read_end, 0);
  const int write_end = out.write_end;
  Listener listener(Jobs(), {}, [write_end] {
    ::dup2(write_end, STDOUT_FILENO);
    // A file past the limit is a write that fails, as on a full disk, not the end of the program.
    ::signal(SIGXFSZ, SIG_IGN);
  });
  ::close(std::exchange(out.write_end, -1));
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  // Room for a short job's bytes, none for its picture or dump.
  const rlimit small{16, 16};
  ASSERT_EQ(::prlimit(listener.program().pid(), RLIMIT_FSIZE, &small, nullptr), 0);
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  std::string said;
  char chunk[1024];
  while (said.find('\n') == std::string::npos) {
    const ssize_t got = ::read(out.read_end, chunk, sizeof chunk);
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(listener.Stop(), 0);
  const std::string reason = std::strerror(EFBIG);
  EXPECT_TRUE(said.ends_with("; no picture: cannot write " + (Jobs() / "job-000001.png").string() +
                             ": " + reason + "; no dump: cannot write " +
                             (Jobs() / "job-000001.txt").string() + ": " + reason + "\n"))
      << said;
  EXPECT_EQ(NamesIn(Jobs()), std::vector<std::string>{"job-000001.prn"});
}

TEST_F(ListenerProgramTest, SaysWhyItCannotMakeItsFolder) {
  testing::WriteFile(dir_ / "file", "a file, not a folder");
  Listener listener(dir_ / "file" / "jobs");
  const int status = listener.program().Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(listener.program().Err(), "kestrava-preview: cannot make the folder " +
                                          (dir_ / "file" / "jobs").string() + ": " +
                                          std::strerror(ENOTDIR) + "\n");
}

TEST_F(ListenerProgramTest, MakesNoFolderWhenItCannotListen) {
  Listener first(dir_ / "first");
  ASSERT_TRUE(first.Started()) << first.program().Err();
  Listener second(Jobs(), {}, {}, first.port());
  const int status = second.program().Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(second.program().Err().starts_with("kestrava-preview: cannot listen on "))
      << second.program().Err();
  EXPECT_FALSE(fs::exists(Jobs()));
  EXPECT_EQ(first.Stop(), 0);
}

// The descriptors a running program has open.
std::size_t OpenDescriptors(pid_t pid) {
  std::size_t open = 0;
  std::error_code error;
  for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    ++open;
  }
  return open;
}

// With its descriptors used up, the listener never leaves a connection waiting unread, which the
// sender's rule would call printed after 5 s of silence: it takes it with a descriptor kept in
// reserve and resets it, says so, and serves again once descriptors are free.
TEST_F(ListenerProgramTest, ResetsAConnectionItHasNoDescriptorForAndServesOnceItHas) {
  constexpr rlim_t kDescriptors = 32;
  Listener listener(Jobs(), {}, [] {
    const rlimit few{kDescriptors, kDescriptors};
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  std::vector<net::Socket> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(Connect(listener.port()));
  ASSERT_TRUE(testing::AwaitTrue(
      [&] { return OpenDescriptors(listener.program().pid()) >= kDescriptors; }));
  std::vector<std::future<int>> senders;
  for (int sender = 0; sender < 3; ++sender) {
    senders.push_back(std::async(std::launch::async, [&, sender] {
      return PrintWithTheTool("sender " + std::to_string(sender) + "\n", listener.port(),
                              dir_.path());
    }));
  }
  // Each is told that its receipt was not taken: a write error, never "printed".
  for (std::future<int>& sender : senders) EXPECT_EQ(sender.get(), 1);
  idle.clear();
  EXPECT_EQ(PrintWithTheTool("once there is room\n", listener.port(), dir_.path()), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-000001.prn"), StreamOf("once there is room\n", dir_.path()));
  EXPECT_EQ(listener.Stop(), 0);
  const std::string out = listener.program().Out();
  const std::string refused =
      ": not stored: cannot take the connection: " + std::string(std::strerror(EMFILE));
  std::size_t said = 0;
  for (std::size_t at = out.find(refused); at != std::string::npos;
       at = out.find(refused, at + 1)) {
    ++said;
  }
  EXPECT_GE(said, senders.size()) << out;
}

// A FIFO under a job's name never holds up the start, nor is it read or drawn: the listener
// handles regular files only, opens nothing through a link, and says what it leaves alone.
TEST_F(ListenerProgramTest, AFifoUnderAJobsNameNeitherHoldsUpTheStartNorIsRead) {
  fs::create_directories(Jobs());
  ASSERT_EQ(::mkfifo((Jobs() / "job-000003.prn").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_symlink("job-000003.prn", Jobs() / "job-000005.prn");
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  const std::string err = listener.program().Err();
  for (const char* skipped : {"job-000003.prn", "job-000005.prn"}) {
    EXPECT_NE(err.find("kestrava-preview: " + (Jobs() / skipped).string() +
                       " is no regular file; it is left as it is\n"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-000006.prn"), StreamOf("a\n", dir_.path()));
  ASSERT_TRUE(listener.AwaitLines(1)) << listener.program().Out();
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Jobs() / "job-000003.prn")));
  EXPECT_FALSE(fs::exists(Jobs() / "job-000003.txt"));
}

// Returns the stored jobs of a folder: each job's stream, by its number.
std::map<std::string, int> StoredJobs(const fs::path& folder) {
  std::map<std::string, int> jobs;
  for (const std::string& name : NamesIn(folder)) {
    if (name.ends_with(".prn")) jobs[ReadFile(folder / name)] = std::stoi(name.substr(4, 6));
  }
  return jobs;
}

// A number once given in a folder is never given again, by any listener on it, and --keep
// removes only the jobs that its own run stored: never another listener's.
TEST_F(ListenerProgramTest, KeepRemovesOnlyItsOwnJobsAndNoNumberIsGivenTwice) {
  Listener other(Jobs());
  ASSERT_TRUE(other.Started()) << other.program().Err();
  Listener keeping(Jobs(), {}, {}, "tcp://127.0.0.1:0", {"--keep", "1"});
  ASSERT_TRUE(keeping.Started()) << keeping.program().Err();
  for (const char* text : {"kept 1\n", "kept 2\n", "kept 3\n"}) {
    EXPECT_EQ(PrintWithTheTool(text, keeping.port(), dir_.path()), 0) << text;
  }
  ASSERT_TRUE(keeping.AwaitLines(3)) << keeping.program().Out();
  ASSERT_TRUE(testing::AwaitTrue([&] { return StoredJobs(Jobs()).size() == 1; }));
  for (const char* text : {"other 1\n", "other 2\n"}) {
    EXPECT_EQ(PrintWithTheTool(text, other.port(), dir_.path()), 0) << text;
  }
  ASSERT_TRUE(other.AwaitLines(2)) << other.program().Out();
  EXPECT_EQ(PrintWithTheTool("kept 4\n", keeping.port(), dir_.path()), 0);
  ASSERT_TRUE(keeping.AwaitLines(4)) << keeping.program().Out();
  EXPECT_EQ(keeping.Stop(), 0);
  EXPECT_EQ(other.Stop(), 0);
  const std::map<std::string, int> stored = StoredJobs(Jobs());
  const auto number_of = [&](const char* text) {
    const auto job = stored.find(StreamOf(text, dir_.path()));
    return job == stored.end() ? 0 : job->second;
  };
  EXPECT_EQ(number_of("other 1\n"), 4) << "numbers 1 to 3 were given before";
  EXPECT_EQ(number_of("other 2\n"), 5);
  EXPECT_EQ(number_of("kept 4\n"), 6);
  EXPECT_EQ(stored.size(), 3u);
}

// However many numbers others took in the folder meanwhile, a listener finds the next free one.
TEST_F(ListenerProgramTest, FindsTheNextNumberHoweverManyOthersTookMeanwhile) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  // A busy day's jobs of other listeners, each as far as its dump.
  for (int job = 1; job <= 10001; ++job) {
    char name[32];
    std::snprintf(name, sizeof name, "job-%06d.txt", job);
    testing::WriteFile(Jobs() / name, "");
  }
  EXPECT_EQ(PrintWithTheTool("a\n", listener.port(), dir_.path()), 0);
  EXPECT_EQ(ReadFile(Jobs() / "job-010002.prn"), StreamOf("a\n", dir_.path()));
  EXPECT_EQ(listener.Stop(), 0);
}

// A stream that takes long to draw, and when the signal comes: once its picture is there, or as
// soon as the job is stored.
struct DrawingCutShort : testing::NamedRow<DrawingCutShort> {
  MakeStream stream;  // sent as it is
  MakeStream text;    // else printed with the tool
  bool once_pictured = false;
};

class DrawingCutShortTest : public ListenerProgramTest,
                            public ::testing::WithParamInterface<DrawingCutShort> {};

// A signal ends the listener within a second whatever its drawing is doing. The test allows five
// for a busy machine; the listener's own measurement gives the figures.
TEST_P(DrawingCutShortTest, ASignalEndsTheListenerAtOnce) {
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  if (GetParam().text == nullptr) {
    EXPECT_EQ(SendAndHear(listener.port(), GetParam().stream()), "");
  } else {
    EXPECT_EQ(PrintWithTheTool(GetParam().text(), listener.port(), dir_.path()), 0);
  }
  if (GetParam().once_pictured) {
    ASSERT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000001.png"); }, 60000));
  }
  const auto asked = std::chrono::steady_clock::now();
  ::kill(listener.program().pid(), SIGTERM);
  const int status = listener.program().Wait(60000);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took, std::chrono::seconds(5))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(listener.program().Out().ends_with("jobs received 1, stored 1\n"))
      << listener.program().Out();
}

std::string LongReceipt() {
  std::string text;
  for (int line = 0; line < 1100; ++line) text += "合计: " + std::to_string(line) + ".50元\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Drawings, DrawingCutShortTest,
    ::testing::Values(DrawingCutShort{"AnUnknownCommandAndAControlByte",
                                      [] { return Repeated("\x1B\x33\x02"); }, nullptr, true},
                      DrawingCutShort{"NoShortPattern",
                                      [] { return WithoutAShortPattern(8 * 1024 * 1024); },
                                      nullptr},
                      DrawingCutShort{"OneLongText", [] { return Repeated("a"); }, nullptr},
                      DrawingCutShort{"LongReceipt", nullptr, LongReceipt}),
    testing::RowName());

// Every job a run stores is named by a line: by that run, however close to its end the signal
// came, or, when its drawing was cut short, by the next run, which draws it. Never by none.
TEST_F(ListenerProgramTest, EveryStoredJobIsNamedOnceThoughASignalCutsItsDrawingShort) {
  const std::string stream = Repeated("\x1B\x33\x02");
  const std::string named = ": bytes " + std::to_string(stream.size()) + ", lines 0, ";
  std::string said;
  {
    Listener listener(Jobs());
    ASSERT_TRUE(listener.Started()) << listener.program().Err();
    EXPECT_EQ(SendAndHear(listener.port(), stream), "");
    // Its picture is small and comes first; its dump comes last.
    ASSERT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000001.png"); }, 60000));
    ::kill(listener.program().pid(), SIGTERM);
    const int status = listener.program().Wait(120000);
    ASSERT_TRUE(WIFEXITED(status));
    said = listener.program().Out();
    EXPECT_TRUE(said.ends_with("jobs received 1, stored 1\n")) << said;
  }
  Listener next(Jobs());
  ASSERT_TRUE(next.Started()) << next.program().Err();
  ASSERT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000001.txt"); }, 60000));
  if (said.find(named) == std::string::npos) {
    ASSERT_TRUE(next.AwaitLines(1)) << next.program().Out();
  }
  EXPECT_EQ(next.Stop(), 0);
  said += next.program().Out();
  std::size_t lines = 0;
  for (std::size_t at = said.find(named); at != std::string::npos; at = said.find(named, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << said;
}

// A listener that is stopped (Ctrl+Z, SIGSTOP, or a machine too busy to run it for 5 s) takes no
// job, while the system still takes the senders' connections and acknowledges their bytes: the
// sender's rule calls a receipt printed after 5 s of silence and --status calls the printer
// ready. The receipt is stored once the listener runs again, and lost if it is killed first. The
// README's table of failures says so.
class StoppedListenerTest : public ListenerProgramTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(StoppedListenerTest, LetsAReceiptCountAsPrintedAsTheReadmeSays) {
  const bool resumed = GetParam();
  Listener listener(Jobs());
  ASSERT_TRUE(listener.Started()) << listener.program().Err();
  ASSERT_EQ(::kill(listener.program().pid(), SIGSTOP), 0);
  ASSERT_TRUE(testing::AwaitTrue([&] {
    std::ifstream stat("/proc/" + std::to_string(listener.program().pid()) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "T";
  }));
  EXPECT_EQ(PrintWithTheTool("meanwhile\n", listener.port(), dir_.path()), 0);
  RunningProgram status({KESTRAVA_PRINT_PROGRAM, "--status", "--port", listener.port()});
  EXPECT_EQ(status.Wait(), 0);
  EXPECT_TRUE(status.Out().starts_with(listener.port() + "\tready\t")) << status.Out();
  if (resumed) {
    ::kill(listener.program().pid(), SIGCONT);
    EXPECT_TRUE(testing::AwaitTrue([&] { return fs::exists(Jobs() / "job-000001.txt"); }));
    EXPECT_EQ(listener.Stop(), 0);
    EXPECT_EQ(ReadFile(Jobs() / "job-000001.prn"), StreamOf("meanwhile\n", dir_.path()));
  } else {
    ::kill(listener.program().pid(), SIGKILL);
    listener.program().Wait();
    Listener next(Jobs());
    ASSERT_TRUE(next.Started()) << next.program().Err();
    EXPECT_EQ(next.Stop(), 0);
    EXPECT_TRUE(StoredJobs(Jobs()).empty());
  }
  EXPECT_NE(testing::ReadmeText().find("| the virtual printer is stopped (Ctrl+Z, `kill -STOP`) "
                                       "or its machine is too busy to run it for 5 s |"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stopped, StoppedListenerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? std::string("RunsAgain")
                                            : std::string("IsKilledFirst");
                         });

}  // namespace
}  // namespace kestrava
