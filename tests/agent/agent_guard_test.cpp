// What the print agent guards: the ports a request may reach, one turn per printer whatever its
// spelling, a receipt printed once however often its till asks, its token file, and bounds that
// hold through a stop. The real kestrava-print --serve, over real HTTP, printing into real files,
// pipes and network printers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/running_agent.h"
#include "support/http_client.h"
#include "support/listener.h"
#include "support/program.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Agent;
using testing::AwaitTrue;
using testing::CountingPrinter;
using testing::HttpAnswer;
using testing::HttpHeaders;
using testing::HttpRequestTo;
using testing::RawConnection;
using testing::ReadFile;
using testing::RunningProgram;
using testing::TempDir;
using testing::ToolStream;
using testing::WriteFile;
using Clock = std::chrono::steady_clock;

// Counts the agent's threads that wait in a kernel function whose name holds `channel`: how a
// test sees a request take its place in a line without asking the agent.
std::size_t ThreadsWaitingIn(pid_t pid, const std::string& channel) {
  std::size_t waiting = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream wchan(task.path() / "wchan");
    std::string name;
    std::getline(wchan, name);
    if (name.find(channel) != std::string::npos) ++waiting;
  }
  return waiting;
}

// Tells whether anything takes connections on the loopback port: a stopping agent takes none.
bool Accepting(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A pipe's reader standing in for a printer: it takes every byte written into the pipe, by one
// writer after another, once it is told to read. Two writers that follow each other closely may
// find it still open, as a printer is, so what it keeps is the bytes in the order they came.
class PipeReader {
 public:
  explicit PipeReader(fs::path fifo, bool reading = true) : fifo_(std::move(fifo)) {
    reading_ = reading;
    thread_ = std::thread([this] { Run(); });
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() {
    stop_ = true;
    reading_ = true;
    // A reader waiting for a writer is woken by one that writes nothing; one about to wait is
    // woken by the next.
    while (!finished_) {
      const int wake = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (wake >= 0) ::close(wake);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
  }
  void StartReading() { reading_ = true; }
  std::string Received() {
    const std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    Read();
    finished_ = true;
  }
  void Read() {
    while (!stop_) {
      const int fd = ::open(fifo_.c_str(), O_RDONLY);
      if (fd < 0) return;
      // Holding the pipe open without reading, as a printer that has stopped.
      while (!reading_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      char chunk[65536];
      for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        const std::lock_guard lock(mutex_);
        received_.append(chunk, static_cast<std::size_t>(got));
      }
      ::close(fd);
    }
  }

  fs::path fifo_;
  std::atomic<bool> reading_{true};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

class AgentGuardTest : public ::testing::Test {
 protected:
  // The agent's working folder is the test's, so that relative names lead into it.
  std::function<void()> InFolder() const {
    const std::string folder = dir_.path().string();
    return [folder] {
      if (::chdir(folder.c_str()) != 0) _exit(127);
    };
  }
  HttpHeaders Token(const Agent& agent) const {
    return {{"Authorization", "Bearer " + agent.token()}};
  }

  TempDir dir_;
};

// What a request may reach when the agent was given no --allow-port: the machine's own ports and
// the default, never a file or a network service named in the request.
struct ReachRow : testing::NamedRow<ReachRow> {
  std::string method;
  std::string path;
  // "FILE" stands for a file of the test's that holds a secret, "SERVICE" for a listener's
  // address.
  std::string port;
};

class AgentReachTest : public AgentGuardTest, public ::testing::WithParamInterface<ReachRow> {};

TEST_P(AgentReachTest, APortTheAgentWasNotGivenIsRefusedAndNeverOpened) {
  const ReachRow& row = GetParam();
  const fs::path secret = dir_ / "secret";
  WriteFile(secret, "the till's own file\n");
  testing::Listener service(testing::Listener::Behaviour::kReadAllThenClose);
  ASSERT_TRUE(service.ok());
  std::string port = row.port;
  if (port == "FILE") port = secret.string();
  if (port == "SERVICE") port = "tcp://127.0.0.1:" + std::to_string(service.port());
  Agent agent(dir_.path());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  HttpHeaders headers = agent.Headers();
  const HttpAnswer answer =
      row.method == "GET" ? HttpRequestTo(agent.port(), "GET", row.path + "?port=" + port, headers)
                          : HttpRequestTo(agent.port(), "POST", row.path, headers,
                                          json{{"text", "a\n"}, {"port", port}}.dump());
  EXPECT_EQ(answer.status, 403) << answer.body;
  const json reason = json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(reason.is_object()) << answer.body;
  EXPECT_NE(reason.value("error", std::string()).find("--allow-port"), std::string::npos)
      << answer.body;
  EXPECT_EQ(ReadFile(secret), "the till's own file\n");
  EXPECT_EQ(service.Received(0), "");
  EXPECT_EQ(agent.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reach, AgentReachTest,
    ::testing::Values(ReachRow{{"PrintIntoAFile"}, "POST", "/print", "FILE"},
                      ReachRow{{"PreviewOfAFile"}, "POST", "/preview", "FILE"},
                      ReachRow{{"StatusOfAFile"}, "GET", "/status", "FILE"},
                      ReachRow{{"PrintToAService"}, "POST", "/print", "SERVICE"},
                      ReachRow{{"StatusOfAService"}, "GET", "/status", "SERVICE"}),
    testing::RowName());

TEST_F(AgentGuardTest, APortGivenWithAllowPortIsReachedByEverySpellingAndNothingElse) {
  Agent agent(dir_.path(), {"--allow-port", "x.prn"}, InFolder());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  for (const std::string& spelling : {std::string("./x.prn"), (dir_ / "x.prn").string(),
                                      (dir_ / "sub" / ".." / "x.prn").string()}) {
    fs::create_directories(dir_ / "sub");
    fs::remove(dir_ / "x.prn");
    const HttpAnswer answer = agent.Print({{"text", "a\n"}, {"port", spelling}});
    EXPECT_EQ(answer.status, 200) << spelling << ": " << answer.body;
    EXPECT_EQ(ReadFile(dir_ / "x.prn"), ToolStream("a\n", "2", dir_.path())) << spelling;
  }
  const HttpAnswer other = agent.Print({{"text", "a\n"}, {"port", "y.prn"}});
  EXPECT_EQ(other.status, 403) << other.body;
  EXPECT_FALSE(fs::exists(dir_ / "y.prn"));
  const HttpAnswer ports = HttpRequestTo(agent.port(), "GET", "/ports", Token(agent));
  ASSERT_EQ(ports.status, 200) << ports.body;
  const json listed = json::parse(ports.body)["ports"];
  ASSERT_EQ(listed.size(), 1u) << ports.body;
  EXPECT_EQ(listed[0]["name"], "x.prn");
  EXPECT_EQ(agent.Stop(), 0);
}

// Two spellings of one pipe are one printer: their receipts wait for each other rather than one
// finding the pipe taken.
TEST_F(AgentGuardTest, TwoSpellingsOfOnePipeTakeTurnsAndBothPrint) {
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PipeReader reader(fifo);
  Agent agent(dir_.path(), {"--allow-port", "printer"}, InFolder());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::string first;
  std::string second;
  for (int line = 0; line < 2000; ++line) {
    first += "收据 1 行 " + std::to_string(line) + " 合计 28.75元\n";
    second += "收据 2 行 " + std::to_string(line) + " 合计 28.75元\n";
  }
  auto one = std::async(std::launch::async, [&] {
    return agent.Print({{"text", first}, {"port", "printer"}});
  });
  auto two = std::async(std::launch::async, [&] {
    return agent.Print({{"text", second}, {"port", (dir_ / "printer").string()}});
  });
  const HttpAnswer one_answer = one.get();
  const HttpAnswer two_answer = two.get();
  EXPECT_EQ(one_answer.status, 200) << one_answer.body;
  EXPECT_EQ(two_answer.status, 200) << two_answer.body;
  const std::string a = ToolStream(first, "2", dir_.path());
  const std::string b = ToolStream(second, "2", dir_.path());
  // Whole, one after the other.
  ASSERT_TRUE(AwaitTrue([&] { return reader.Received().size() == a.size() + b.size(); }));
  const std::string received = reader.Received();
  EXPECT_TRUE(received == a + b || received == b + a);
  EXPECT_EQ(agent.Stop(), 0);
}

// A till that gave up on a receipt waiting for its turn, and may send it again, is not given it
// by the agent as well.
TEST_F(AgentGuardTest, AReceiptWhoseClientWentAwayBeforeItsTurnIsNotPrinted) {
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Agent agent(dir_.path(), {"--allow-port", fifo.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  // The first receipt waits for the printer's reader, which is not there yet.
  auto first = std::async(std::launch::async, [&] {
    return agent.Print({{"text", "first\n"}, {"port", fifo.string()}});
  });
  ASSERT_TRUE(AwaitTrue([&] { return ThreadsWaitingIn(agent.program().pid(), "partner") == 1; }));
  const std::size_t waiting = ThreadsWaitingIn(agent.program().pid(), "futex");
  {
    RawConnection gone(agent.port());
    const std::string body = json{{"text", "second\n"}, {"port", fifo.string()}}.dump();
    gone.Send("POST /print HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(agent.port()) +
              "\r\nAuthorization: Bearer " + agent.token() +
              "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    // In line behind the first.
    ASSERT_TRUE(
        AwaitTrue([&] { return ThreadsWaitingIn(agent.program().pid(), "futex") == waiting + 1; }));
  }
  PipeReader reader(fifo);
  EXPECT_EQ(first.get().status, 200);
  ASSERT_TRUE(AwaitTrue([&] {
    return agent.program().Out().find("\tabandoned\n") != std::string::npos;
  })) << agent.program().Out();
  EXPECT_EQ(reader.Received(), ToolStream("first\n", "2", dir_.path()));
  EXPECT_EQ(agent.Stop(), 0);
}

// A retry of a receipt, by the id its till gave it, is answered as the first try was and never
// printed again; a receipt that failed may be tried again.
TEST_F(AgentGuardTest, ARetryWithTheSameIdIsAnsweredAndNotPrintedAgain) {
  CountingPrinter printer;
  const std::string port = "tcp://127.0.0.1:" + std::to_string(printer.port());
  const fs::path later = dir_ / "later" / "receipt.prn";
  Agent agent(dir_.path(), {"--allow-port", port, "--allow-port", later.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const json receipt = {{"text", "合计 28.75元\n"}, {"port", port}, {"id", "till-7-0001"}};
  const HttpAnswer first = agent.Print(receipt);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_FALSE(json::parse(first.body).contains("repeated"));
  const HttpAnswer again = agent.Print(receipt);
  ASSERT_EQ(again.status, 200) << again.body;
  json repeated = json::parse(again.body);
  EXPECT_EQ(repeated["repeated"], true);
  repeated.erase("repeated");
  EXPECT_EQ(repeated, json::parse(first.body));
  // Another id is another receipt.
  EXPECT_EQ(agent.Print({{"text", "合计 28.75元\n"}, {"port", port}, {"id", "till-7-0002"}}).status,
            200);
  ASSERT_TRUE(AwaitTrue([&] { return printer.Jobs().size() == 2; }));
  // One that could not be printed is printed when tried again.
  const json failing = {{"text", "b\n"}, {"port", later.string()}, {"id", "till-7-0003"}};
  EXPECT_EQ(agent.Print(failing).status, 503);
  fs::create_directories(later.parent_path());
  const HttpAnswer retried = agent.Print(failing);
  EXPECT_EQ(retried.status, 200) << retried.body;
  EXPECT_FALSE(json::parse(retried.body).contains("repeated"));
  EXPECT_EQ(ReadFile(later), ToolStream("b\n", "2", dir_.path()));
  EXPECT_EQ(agent.Print({{"text", "b\n"}, {"port", port}, {"id", std::string(129, 'i')}}).status,
            400);
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_EQ(printer.Jobs().size(), 2u);
}

TEST_F(AgentGuardTest, ARetryWhileTheFirstIsPrintingWaitsForItsOutcome) {
  const fs::path fifo = dir_ / "printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Agent agent(dir_.path(), {"--allow-port", fifo.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const json receipt = {{"text", "合计 28.75元\n"}, {"port", fifo.string()}, {"id", "r-1"}};
  auto first = std::async(std::launch::async, [&] { return agent.Print(receipt); });
  ASSERT_TRUE(AwaitTrue([&] { return ThreadsWaitingIn(agent.program().pid(), "partner") == 1; }));
  auto retry = std::async(std::launch::async, [&] { return agent.Print(receipt); });
  PipeReader reader(fifo);
  const HttpAnswer printed = first.get();
  const HttpAnswer repeated = retry.get();
  EXPECT_EQ(printed.status, 200) << printed.body;
  EXPECT_EQ(repeated.status, 200) << repeated.body;
  EXPECT_EQ(json::parse(repeated.body)["repeated"], true) << repeated.body;
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_EQ(reader.Received(), ToolStream("合计 28.75元\n", "2", dir_.path()));
}

TEST_F(AgentGuardTest, ServesItsClientModuleToAllowedPagesWithoutAToken) {
  Agent agent(dir_.path());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const HttpAnswer module =
      HttpRequestTo(agent.port(), "GET", "/kestrava.js", {{"Origin", testing::kAllowed}});
  ASSERT_EQ(module.status, 200) << module.body;
  EXPECT_EQ(module.headers.at("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(module.headers.at("access-control-allow-origin"), testing::kAllowed);
  EXPECT_NE(module.headers.at("cache-control").find("max-age="), std::string::npos);
  EXPECT_NE(module.body.find("export async function printReceipt"), std::string::npos);
  const HttpAnswer kept = HttpRequestTo(agent.port(), "GET", "/kestrava.js",
                                        {{"If-None-Match", module.headers.at("etag")}});
  EXPECT_EQ(kept.status, 304);
  EXPECT_EQ(HttpRequestTo(agent.port(), "GET", "/kestrava.js", {{"Origin", "http://evil.example"}})
                .status,
            403);
  EXPECT_EQ(agent.Stop(), 0);
}

// A token file is taken as a private key is, and refused with what to do.
struct TokenFileRow : testing::NamedRow<TokenFileRow> {
  // What is made at the token's name: "file", "link", "fifo" or "folder".
  std::string kind;
  std::string text;
  mode_t mode;
  std::string said;
};

class TokenFileTest : public AgentGuardTest, public ::testing::WithParamInterface<TokenFileRow> {};

TEST_P(TokenFileTest, IsRefusedWithWhatToDo) {
  const TokenFileRow& row = GetParam();
  const fs::path token = dir_ / "token";
  const fs::path real = dir_ / "real-token";
  if (row.kind == "file") {
    WriteFile(token, row.text);
    ASSERT_EQ(::chmod(token.c_str(), row.mode), 0);
  } else if (row.kind == "link") {
    WriteFile(real, row.text);
    ASSERT_EQ(::chmod(real.c_str(), row.mode), 0);
    fs::create_symlink(real, token);
  } else if (row.kind == "fifo") {
    ASSERT_EQ(::mkfifo(token.c_str(), row.mode), 0);
  } else {
    fs::create_directory(token);
  }
  RunningProgram tool(
      {KESTRAVA_PRINT_PROGRAM, "--serve=http://127.0.0.1:0", "--token-file", token.string()});
  const int status = tool.Wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << tool.Err();
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::string said = row.said;
  if (const std::size_t at = said.find("FILE"); at != std::string::npos) {
    said.replace(at, 4, token.string());
  }
  EXPECT_EQ(tool.Err(), "kestrava-print: no token: " + token.string() + ": " + said + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    TokenFiles, TokenFileTest,
    ::testing::Values(
        TokenFileRow{{"ReadableByAll"},
                     "file",
                     "0123456789abcdef0123\n",
                     0644,
                     "others may read or write it; make it this user's alone with chmod 600 FILE"},
        TokenFileRow{{"WritableByAll"},
                     "file",
                     "0123456789abcdef0123\n",
                     0666,
                     "others may read or write it; make it this user's alone with chmod 600 FILE"},
        TokenFileRow{{"ReadableByTheGroup"},
                     "file",
                     "0123456789abcdef0123\n",
                     0640,
                     "others may read or write it; make it this user's alone with chmod 600 FILE"},
        TokenFileRow{{"ALink"},
                     "link",
                     "0123456789abcdef0123\n",
                     0600,
                     "it is a symbolic link; name the token file itself"},
        TokenFileRow{{"APipe"}, "fifo", "", 0600, "it is not a plain file"},
        TokenFileRow{{"AFolder"}, "folder", "", 0700, "it is not a plain file"},
        TokenFileRow{{"OneCharacter"},
                     "file",
                     "x\n",
                     0600,
                     "the token is shorter than 16 characters, which is guessed too soon"},
        TokenFileRow{{"TwoLines"},
                     "file",
                     "0123456789abcdef0123\nsecond line\n",
                     0600,
                     "it holds more than one line; a token is one line"},
        TokenFileRow{{"ABlankInside"},
                     "file",
                     "0123456789 abcdef0123\n",
                     0600,
                     "the token holds a character a request's header cannot carry (a blank, a "
                     "control character or one beyond ASCII); use letters, digits and "
                     "punctuation"},
        TokenFileRow{{"BeyondAscii"},
                     "file",
                     "令牌令牌令牌令牌令牌令牌\n",
                     0600,
                     "the token holds a character a request's header cannot carry (a blank, a "
                     "control character or one beyond ASCII); use letters, digits and "
                     "punctuation"},
        TokenFileRow{{"Empty"}, "file", "\n", 0600, "it holds no token"}),
    testing::RowName());

TEST_F(AgentGuardTest, MakesTheTokenFileAndTheFoldersAboveItForItsUserAlone) {
  const fs::path token = dir_ / "home" / ".config" / "kestrava" / "token";
  RunningProgram tool(
      {KESTRAVA_PRINT_PROGRAM, "--serve=http://127.0.0.1:0", "--token-file", token.string()});
  ASSERT_TRUE(AwaitTrue([&] { return tool.Err().find("serving on") != std::string::npos; }, 20000))
      << tool.Err();
  for (const fs::path& folder : {dir_ / "home", dir_ / "home" / ".config", token.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  struct stat info {};
  ASSERT_EQ(::stat(token.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::kill(tool.pid(), SIGTERM);
  EXPECT_EQ(tool.Wait(20000), 0);
}

// A wrong token costs its guesser a while; the right one is answered as before.
TEST_F(AgentGuardTest, AWrongTokenIsAnsweredOnlyAfterADelay) {
  Agent agent(dir_.path());
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const Clock::time_point start = Clock::now();
  const HttpAnswer wrong =
      HttpRequestTo(agent.port(), "GET", "/ports", {{"Authorization", "Bearer nottheone0123456"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(HttpRequestTo(agent.port(), "GET", "/ports", Token(agent)).status, 200);
  EXPECT_EQ(agent.Stop(), 0);
}

// A receipt drawn for a preview carries a customer's data: it is drawn where only the agent's
// user may look, and nothing of it is left once answered.
TEST_F(AgentGuardTest, APreviewIsDrawnWhereOnlyItsUserMayLookAndLeavesNothing) {
  const fs::path temporary = dir_ / "tmp";
  fs::create_directory(temporary);
  const std::string tmpdir = temporary.string();
  const fs::path port = dir_ / "p";
  Agent agent(dir_.path(), {"--allow-port", port.string()},
              [tmpdir] { ::setenv("TMPDIR", tmpdir.c_str(), 1); });
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(temporary)) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::lstat(made[0].c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const HttpAnswer preview =
      HttpRequestTo(agent.port(), "POST", "/preview", agent.Headers(),
                    json{{"text", "合计 28.75元\n"}, {"port", port.string()}}.dump());
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_TRUE(preview.body.starts_with("\x89PNG"));
  EXPECT_TRUE(fs::is_empty(made[0]));
  EXPECT_EQ(agent.Stop(), 0);
  EXPECT_TRUE(fs::is_empty(temporary));
}

// An agent with a pass into a pipe whose reader has stopped: the pipe is full and the pass waits
// for the reader to take more. Whatever a test finds, the agent and the pass end with it.
class StalledPass {
 public:
  explicit StalledPass(const fs::path& folder)
      : fifo_(MadeFifo(folder / "printer")),
        stopped_(fifo_, false),
        agent_(folder, {"--allow-port", fifo_.string()}) {}
  ~StalledPass() {
    if (answer_.valid()) ::kill(agent_.program().pid(), SIGKILL);
    stopped_.StartReading();
  }

  [[nodiscard]] bool Stalled() {
    if (!agent_.Started()) return false;
    std::string text;
    for (int line = 0; line < 20000; ++line) text += "合计 28.75元 " + std::to_string(line) + "\n";
    answer_ = std::async(std::launch::async, [this, text] {
      return agent_.Print({{"text", text}, {"port", fifo_.string()}});
    });
    return AwaitTrue([&] { return ThreadsWaitingIn(agent_.program().pid(), "pipe_write") == 1; },
                     20000);
  }
  // The pass's answer, once it comes within `wait`.
  std::optional<HttpAnswer> Answer(std::chrono::seconds wait) {
    if (answer_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return answer_.get();
  }
  Agent& agent() { return agent_; }

 private:
  static fs::path MadeFifo(const fs::path& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  fs::path fifo_;
  PipeReader stopped_;
  Agent agent_;
  std::future<HttpAnswer> answer_;
};

// A pass into a pipe whose reader has stopped does not keep a stopping agent alive: it is ended
// as a signal ends the tool's pass, answered, and the agent ends.
TEST_F(AgentGuardTest, AStopEndsAPassWhosePortTakesNothing) {
  StalledPass stalled(dir_.path());
  ASSERT_TRUE(stalled.Stalled()) << stalled.agent().program().Err();
  ::kill(stalled.agent().program().pid(), SIGTERM);
  const std::optional<HttpAnswer> got = stalled.Answer(std::chrono::seconds(20));
  ASSERT_TRUE(got) << "the pass was never ended";
  EXPECT_EQ(got->status, 502) << got->body;
  const json body = json::parse(got->body);
  EXPECT_EQ(body["outcome"], "write-failed");
  EXPECT_NE(body["detail"].get<std::string>().find("interrupted; the receipt is incomplete"),
            std::string::npos)
      << got->body;
  const int status = stalled.agent().program().Wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << stalled.agent().program().Out();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AgentGuardTest, ASecondSignalEndsTheAgentAtOnce) {
  StalledPass stalled(dir_.path());
  ASSERT_TRUE(stalled.Stalled()) << stalled.agent().program().Err();
  const pid_t agent = stalled.agent().program().pid();
  ::kill(agent, SIGTERM);
  // Two signals sent at once would be one: the second follows once the first is taken.
  ASSERT_TRUE(AwaitTrue([&] { return !Accepting(stalled.agent().port()); }));
  ::kill(agent, SIGTERM);
  // Well before the pass would be stopped for taking nothing.
  const int status = stalled.agent().program().Wait(4000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(
      stalled.agent().program().Out().find("ended before every request being handled was answered"),
      std::string::npos)
      << stalled.agent().program().Out();
}

// The whole request within the request time of its first byte, however its parts are spread.
TEST_F(AgentGuardTest, ARequestNotWholeWithinTenSecondsOfItsFirstByteIsRefused) {
  const fs::path port = dir_ / "p";
  Agent agent(dir_.path(), {"--allow-port", port.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  const std::string body = json{{"text", "a\n"}, {"port", port.string()}}.dump();
  RawConnection slow(agent.port());
  const Clock::time_point start = Clock::now();
  // The head within 6 s and the body within 6 s more: each in time alone, not both.
  slow.Send("POST /print HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(agent.port()) + "\r\n");
  std::this_thread::sleep_until(start + std::chrono::seconds(6));
  slow.Send("Authorization: Bearer " + agent.token() +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n");
  std::this_thread::sleep_until(start + std::chrono::seconds(11));
  slow.Send(body);
  const std::string answer = slow.ReadToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
  EXPECT_FALSE(fs::exists(port));
  EXPECT_EQ(agent.Stop(), 0);
}

// Connections that hold the bound while they send nothing, or nothing that needs a token, make
// room for the till's own request.
TEST_F(AgentGuardTest, IdleConnectionsGiveWayToTheTillsRequest) {
  const fs::path port = dir_ / "p";
  Agent agent(dir_.path(), {"--allow-port", port.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawConnection>(agent.port()));
  for (int i = 0; i < 32; ++i) {
    idle.push_back(std::make_unique<RawConnection>(agent.port()));
    idle.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(agent.port()) +
                      "\r\n\r\n");
    EXPECT_TRUE(idle.back()->ReadHead().starts_with("HTTP/1.1 200"));
  }
  const HttpAnswer answer = agent.Print({{"text", "a\n"}, {"port", port.string()}});
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(ReadFile(port), ToolStream("a\n", "2", dir_.path()));
  EXPECT_EQ(agent.Stop(), 0);
}

// Serving beyond loopback is asked for by naming the hosts tills call it by, and says what it
// means.
TEST_F(AgentGuardTest, ServingBeyondThisMachineNeedsTheHostsItIsCalledBy) {
  RunningProgram refused({KESTRAVA_PRINT_PROGRAM, "--serve=http://0.0.0.0:0", "--token-file",
                          (dir_ / "token").string()});
  EXPECT_EQ(WEXITSTATUS(refused.Wait(20000)), 2);
  EXPECT_EQ(refused.Err(),
            "kestrava-print: --serve: http://0.0.0.0:0 is reached from other machines; name the "
            "host as their tills call it with --allow-host NAME\n"
            "Try 'kestrava-print --help'.\n");
  EXPECT_FALSE(fs::exists(dir_ / "token"));
  RunningProgram served({KESTRAVA_PRINT_PROGRAM, "--serve=http://0.0.0.0:0", "--token-file",
                         (dir_ / "token").string(), "--allow-host", "till-7.shop.example"});
  ASSERT_TRUE(
      AwaitTrue([&] { return served.Err().find("serving on") != std::string::npos; }, 20000))
      << served.Err();
  EXPECT_NE(served.Err().find("requests and their token cross the network in clear text"),
            std::string::npos)
      << served.Err();
  const std::string err = served.Err();
  const std::uint16_t port =
      static_cast<std::uint16_t>(std::stoi(err.substr(err.find("0.0.0.0:") + 8)));
  const std::string host = "till-7.shop.example:" + std::to_string(port);
  EXPECT_EQ(HttpRequestTo(port, "GET", "/", {{"Host", host}}).status, 200);
  EXPECT_EQ(
      HttpRequestTo(port, "GET", "/", {{"Host", "evil.example:" + std::to_string(port)}}).status,
      421);
  ::kill(served.pid(), SIGTERM);
  EXPECT_EQ(served.Wait(20000), 0);
}

// What a request is told is what went wrong with it.
TEST_F(AgentGuardTest, SaysWhatIsWrongWithARequestInItsOwnWords) {
  const fs::path port = dir_ / "p";
  Agent agent(dir_.path(), {"--allow-port", port.string()});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  HttpHeaders headers = Token(agent);
  // A media type in any case, with its parameters, is JSON.
  headers.emplace_back("Content-Type", "Application/JSON; charset=utf-8");
  const HttpAnswer printed = HttpRequestTo(agent.port(), "POST", "/print", headers,
                                           json{{"text", "a\n"}, {"port", port.string()}}.dump());
  EXPECT_EQ(printed.status, 200) << printed.body;
  const HttpAnswer huge =
      HttpRequestTo(agent.port(), "POST", "/print", headers,
                    R"({"text": "a\n", "port": ")" + port.string() + R"(", "spacing": 1e999})");
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(json::parse(huge.body)["error"], "the body holds a number out of range") << huge.body;
  // A receipt longer than a picture holds is the caller's to shorten.
  std::string text;
  for (int line = 0; line < 1300; ++line) text += "合计 28.75元\n";
  const HttpAnswer preview = HttpRequestTo(agent.port(), "POST", "/preview", headers,
                                           json{{"text", text}, {"port", port.string()}}.dump());
  EXPECT_EQ(preview.status, 413) << preview.body;
  EXPECT_NE(json::parse(preview.body)["error"].get<std::string>().find("dots long"),
            std::string::npos)
      << preview.body;
  EXPECT_EQ(agent.Stop(), 0);
}

// An origin given in any case, or with its scheme's own port, allows the origin a browser sends.
TEST_F(AgentGuardTest, AnAllowedOriginIsTakenAsABrowserSendsIt) {
  const fs::path port = dir_ / "p";
  Agent agent(dir_.path(),
              {"--allow-port", port.string(), "--allow-origin", "https://Till.Example.com:443"});
  ASSERT_TRUE(agent.Started()) << agent.program().Err();
  HttpHeaders headers = agent.Headers();
  headers.emplace_back("Origin", "https://till.example.com");
  const HttpAnswer printed = agent.Print({{"text", "a\n"}, {"port", port.string()}}, headers);
  EXPECT_EQ(printed.status, 200) << printed.body;
  EXPECT_EQ(printed.headers.at("access-control-allow-origin"), "https://till.example.com");
  HttpHeaders other = agent.Headers();
  other.emplace_back("Origin", "https://till.example.com:8443");
  EXPECT_EQ(agent.Print({{"text", "a\n"}, {"port", port.string()}}, other).status, 403);
  EXPECT_EQ(agent.Stop(), 0);
}

}  // namespace
}  // namespace kestrava
