#include "listener/virtual_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "i18n/quantities.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "preview/dump.h"
#include "preview/stream_parser.h"
#include "print/print_job.h"
#include "render/render.h"
#include "support/fixture.h"
#include "support/listener.h"
#include "support/readme.h"
#include "support/recording.h"
#include "support/row_name.h"
#include "support/text.h"

#ifndef _WIN32
#include "support/cups_server.h"
#endif

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using net::Socket;
using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;

const std::vector<std::string> kReceipt = {"\xBA\xCF\xBC\xC6: 28.75\xD4\xAA",
                                           "\xC8\xD5\xC6\xDA: 2026\xC4\xEA"
                                           "12\xD4\xC2"
                                           "15\xC8\xD5",
                                           "", "Kestrava 3.2km"};

class VirtualPrinterTest : public ::testing::Test {
 protected:
  VirtualPrinterTest() {
    options_.address = {"127.0.0.1", testing::Listener::UnusedPort()};
    options_.into = dir_ / "jobs";
    options_.job_time = std::chrono::milliseconds(1000);
  }

  // Starts the printer and serves `jobs` jobs on a thread of its own, as a listener runs beside
  // its senders.
  void Serve(std::size_t jobs) {
    Result<VirtualPrinter> opened = VirtualPrinter::Open(options_);
    ASSERT_TRUE(opened) << opened.error().reason;
    printer_.emplace(std::move(opened).value());
    serving_ = std::async(std::launch::async, [this, jobs] {
      std::vector<JobRecord> served;
      while (served.size() < jobs) {
        std::optional<JobRecord> job = printer_->ServeNext(std::chrono::seconds(20), nullptr);
        if (!job) break;
        served.push_back(*job);
      }
      return served;
    });
  }

  std::vector<JobRecord> Served() { return serving_.get(); }

  std::string Port() const { return "tcp://127.0.0.1:" + std::to_string(options_.address.port); }

  // Sends a whole receipt as the pass does; returns how the pass ended.
  PrintResult PrintReceipt(const std::vector<std::string>& lines, std::string_view port) {
    testing::LineList source(lines);
    return PrintJob(source, "2", port, [](std::string_view, std::string_view) {});
  }

  // Connects as a sender of the test's own.
  Result<Socket, net::SocketError> TryConnect() const {
    const auto addresses =
        LookUp(options_.address, net::Clock::now() + std::chrono::seconds(5), nullptr);
    EXPECT_TRUE(addresses);
    return Socket::Connect(*addresses->get(), net::Clock::now() + std::chrono::seconds(5));
  }

  Socket Connect() const {
    Result<Socket, net::SocketError> connected = TryConnect();
    EXPECT_TRUE(connected) << (connected ? "" : net::Describe(connected.error()));
    return connected ? std::move(connected).value() : Socket();
  }

  // Sends bytes, ends the stream and waits for the printer's answer: true once it closed its
  // side in order, false when it reset the connection.
  static bool SendAndHearBack(Socket& socket, std::string_view bytes) {
    std::span<const unsigned char> rest(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size());
    while (!rest.empty()) {
      const auto sent = socket.Send(rest);
      if (!sent) return false;
      rest = rest.subspan(*sent);
      if (*sent == 0) static_cast<void>(socket.AwaitWritable(100));
    }
    static_cast<void>(socket.ShutdownSending());
    return Answer(socket);
  }

  static bool Answer(Socket& socket) {
    for (int i = 0; i < 100; ++i) {
      if (!socket.AwaitReadable(100)) continue;
      const auto received = socket.Receive();
      if (!received) return false;
      if (*received == Socket::Received::kEnd) return true;
    }
    ADD_FAILURE() << "the printer never answered";
    return false;
  }

  TempDir dir_;
  VirtualPrinterOptions options_;
  std::optional<VirtualPrinter> printer_;
  std::future<std::vector<JobRecord>> serving_;
};

// The tests give the printer short limits; what an operator gets is what the README promises.
TEST(VirtualPrinterDefaultsTest, AreWhatTheReadmeSays) {
  const VirtualPrinterOptions defaults;
  const std::string phrase = "a job larger than " + SizeText(defaults.job_bytes) +
                             ", one not ended within " + WaitText(defaults.job_time) +
                             ", one that comes while " + std::to_string(kMostJobsAtOnce) +
                             " are coming in";
  const std::string readme = testing::ReadmeText();
  ASSERT_FALSE(readme.empty()) << "cannot read " << KESTRAVA_README;
  EXPECT_NE(readme.find(phrase), std::string::npos) << phrase;
}

TEST_F(VirtualPrinterTest, StoresAPassAsThePreviewDrawsItsFileAndConfirmsTheDelivery) {
  Serve(1);
  const PrintResult sent = PrintReceipt(kReceipt, Port());
  EXPECT_EQ(sent.outcome, PrintOutcome::kPrinted) << sent.failure.reason;
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].failure, "");
  EXPECT_EQ(jobs[0].lines, kReceipt.size());
  EXPECT_EQ(jobs[0].picture, options_.into / "job-000001.png");
  EXPECT_EQ(jobs[0].stream, options_.into / "job-000001.prn");

  // The same receipt through a file port, drawn by the preview.
  ASSERT_EQ(PrintReceipt(kReceipt, (dir_ / "file.prn").string()).outcome, PrintOutcome::kPrinted);
  const std::string file_bytes = ReadFile(dir_ / "file.prn");
  EXPECT_EQ(jobs[0].bytes, file_bytes.size());
  EXPECT_EQ(ReadFile(jobs[0].stream), file_bytes);
  std::vector<std::string> problems;
  ASSERT_TRUE(WritePreviewPng(file_bytes, (dir_ / "file.png").string(), 384, problems));
  EXPECT_EQ(ReadFile(jobs[0].picture), ReadFile(dir_ / "file.png"));
  EXPECT_NE(ReadFile(jobs[0].dump).find("glyph \xE5\x85\x83"), std::string::npos);
  EXPECT_TRUE(problems.empty());
}

#ifndef _WIN32
std::string DumpOf(const std::string& stream) { return DumpStream(stream); }

// A print queue whose device is the virtual printer's address delivers to it as to a printer.
TEST_F(VirtualPrinterTest, IsTheDeviceOfAPrintQueue) {
  testing::CupsServer server(
      {{"virtual", true, true, "", "socket://127.0.0.1:" + std::to_string(options_.address.port)}});
  if (!server.ok()) KESTRAVA_FIXTURE_MISSING(server.problem());
  Serve(1);
  const PrintResult sent = PrintReceipt(kReceipt, "printer:virtual@" + server.address());
  EXPECT_EQ(sent.outcome, PrintOutcome::kPrinted) << sent.failure.reason;
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].failure, "");
  ASSERT_EQ(PrintReceipt(kReceipt, (dir_ / "file.prn").string()).outcome, PrintOutcome::kPrinted);
  EXPECT_EQ(ReadFile(jobs[0].dump), DumpOf(ReadFile(dir_ / "file.prn")));
  std::vector<std::string> problems;
  ASSERT_TRUE(
      WritePreviewPng(ReadFile(dir_ / "file.prn"), (dir_ / "file.png").string(), 384, problems));
  EXPECT_EQ(ReadFile(jobs[0].picture), ReadFile(dir_ / "file.png"));
  EXPECT_EQ(server.UnfinishedJobs(), "");
}
#endif

TEST_F(VirtualPrinterTest, TakesAHundredJobsInARowAndKeepsTheNewest) {
  options_.keep = 5;
  Serve(100);
  for (int i = 0; i < 100; ++i) {
    const PrintResult sent = PrintReceipt({"receipt " + std::to_string(i + 1)}, Port());
    ASSERT_EQ(sent.outcome, PrintOutcome::kPrinted) << i << ": " << sent.failure.reason;
  }
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 100u);
  EXPECT_TRUE(std::all_of(jobs.begin(), jobs.end(),
                          [](const JobRecord& job) { return job.failure.empty(); }));
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(options_.into)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> newest;
  for (const char* job : {"job-000096", "job-000097", "job-000098", "job-000099", "job-000100"}) {
    for (const char* extension : {".png", ".prn", ".txt"})
      newest.push_back(job + std::string(extension));
  }
  EXPECT_EQ(left, newest);
  EXPECT_NE(ReadFile(options_.into / "job-000100.txt").find("text receipt"), std::string::npos);
}

TEST_F(VirtualPrinterTest, NumbersOnAfterTheJobsAFolderAlreadyHolds) {
  fs::create_directories(options_.into);
  testing::WriteFile(options_.into / "job-000041.png", "an earlier run's");
  testing::WriteFile(options_.into / "notes.txt", "not a job");
  Serve(1);
  ASSERT_EQ(PrintReceipt({"a"}, Port()).outcome, PrintOutcome::kPrinted);
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].picture, options_.into / "job-000042.png");
  EXPECT_EQ(ReadFile(options_.into / "job-000041.png"), "an earlier run's");
}

// A sender that misbehaves costs its own job at most, and never the next sender's.
struct BadSender : testing::NamedRow<BadSender> {
  std::string bytes;
  enum class End { kInOrder, kNever, kReset } end;
  bool stored;
  bool closed_in_order;  // what the sender hears back
  const char* failure;   // of a job that is not stored
  bool check = false;    // it is no job at all
};

class BadSenderTest : public VirtualPrinterTest, public ::testing::WithParamInterface<BadSender> {};

TEST_P(BadSenderTest, CostsItsOwnJobAtMostAndTheNextIsServed) {
  options_.job_bytes = 4096;
  options_.job_time = std::chrono::milliseconds(500);
  Serve(2);
  {
    Socket sender = Connect();
    switch (GetParam().end) {
      case BadSender::End::kInOrder:
        EXPECT_EQ(SendAndHearBack(sender, GetParam().bytes), GetParam().closed_in_order);
        break;
      case BadSender::End::kNever: {
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char*>(GetParam().bytes.data()),
            GetParam().bytes.size());
        if (!bytes.empty()) static_cast<void>(sender.Send(bytes));
        EXPECT_FALSE(Answer(sender));
        break;
      }
      case BadSender::End::kReset:
        static_cast<void>(sender.Send({reinterpret_cast<const unsigned char*>("1B 31"), 5}));
        sender.Reset();
        break;
    }
  }
  const PrintResult next = PrintReceipt({"next"}, Port());
  EXPECT_EQ(next.outcome, PrintOutcome::kPrinted) << next.failure.reason;
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].failure, GetParam().failure);
  EXPECT_EQ(jobs[0].check, GetParam().check);
  EXPECT_EQ(jobs[0].picture.empty(), !GetParam().stored);
  EXPECT_EQ(jobs[1].failure, "");
  // What was not stored left nothing behind: no scratch file either.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(options_.into)) ++files;
  EXPECT_EQ(files, GetParam().stored ? 6u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, BadSenderTest,
    ::testing::Values(BadSender{"Garbage", std::string("\x00\xFF\x1B\x7F garbage \x0A\x81", 14),
                                BadSender::End::kInOrder, true, true, ""},
                      BadSender{"CutShortBitImage", Bytes("1B 31 02 61 0D 1B 4B 06 00 7C"),
                                BadSender::End::kInOrder, true, true, ""},
                      BadSender{"Nothing", "", BadSender::End::kInOrder, false, true, "", true},
                      BadSender{"TooLarge", std::string(5000, 'a'), BadSender::End::kInOrder, false,
                                false, "the job is larger than 4096 bytes"},
                      BadSender{"NeverEnds", Bytes("1B 31 02 61"), BadSender::End::kNever, false,
                                false, "the sender did not end the job within 500 ms"},
                      BadSender{"SendsNothingAndNeverEnds", "", BadSender::End::kNever, false,
                                false, "the sender did not end the job within 500 ms"},
                      BadSender{"Resets", "", BadSender::End::kReset, false, false,
                                "the sender reset the connection"}));

// A sender that is slow or silent holds back no other: a pass that comes meanwhile is stored
// before it is told so, well within the time a pass waits for a printer to close.
TEST_F(VirtualPrinterTest, ASilentSenderHoldsBackNoOther) {
  options_.job_time = std::chrono::seconds(8);
  Serve(2);
  Socket silent = Connect();
  ASSERT_TRUE(silent.valid());
  const auto start = std::chrono::steady_clock::now();
  const PrintResult sent = PrintReceipt({"meanwhile"}, Port());
  EXPECT_EQ(sent.outcome, PrintOutcome::kPrinted) << sent.failure.reason;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(fs::exists(options_.into / "job-000001.prn"));
  silent.Close();
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 2u);
  // The check ends once it closes; the job's line comes once its picture is drawn.
  const auto job =
      std::find_if(jobs.begin(), jobs.end(), [](const JobRecord& r) { return !r.check; });
  ASSERT_NE(job, jobs.end());
  EXPECT_EQ(job->picture, options_.into / "job-000001.png");
}

// A job is judged by when its sender ended it, not by when the listener came to read it: one
// whose end came in time is stored, however late it is read.
TEST_F(VirtualPrinterTest, AJobThatEndedInTimeIsStoredThoughItIsReadLate) {
  options_.job_time = std::chrono::milliseconds(200);
  Result<VirtualPrinter> opened = VirtualPrinter::Open(options_);
  ASSERT_TRUE(opened) << opened.error().reason;
  Socket sender = Connect();
  // Taken, and its time started, while it has sent nothing yet.
  EXPECT_FALSE(opened->ServeNext(std::chrono::milliseconds(100), nullptr));
  const auto taken = std::chrono::steady_clock::now();
  const std::string job = Bytes("1B 31 02 61 0D");
  ASSERT_EQ(*sender.Send({reinterpret_cast<const unsigned char*>(job.data()), job.size()}),
            job.size());
  static_cast<void>(sender.ShutdownSending());
  // The listener is busy elsewhere until the job's time is well past.
  std::this_thread::sleep_until(taken + std::chrono::milliseconds(400));
  const std::optional<JobRecord> record = opened->ServeNext(std::chrono::seconds(10), nullptr);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->failure, "");
  EXPECT_EQ(ReadFile(options_.into / "job-000001.prn"), job);
  EXPECT_TRUE(Answer(sender));
}

// Past the jobs that may come in at once, a connection is refused at once, so that its sender
// never takes a connection left unread for a printer that holds its receipt.
TEST_F(VirtualPrinterTest, RefusesAConnectionPastTheJobsComingInAtOnce) {
  Serve(1);
  std::vector<Socket> silent;
  for (int i = 0; i < 64; ++i) silent.push_back(Connect());
  // The printer may reset the late one before the connection is even reported made.
  Result<Socket, net::SocketError> late = TryConnect();
  if (late) {
    EXPECT_FALSE(SendAndHearBack(*late, Bytes("1B 31 02 61 0D")));
  } else {
    EXPECT_EQ(late.error().kind, net::SocketError::Kind::kReset) << net::Describe(late.error());
  }
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].failure, "64 jobs are coming in already");
}

// Only the listener's own names count as jobs: a file of the operator's is neither numbered on
// from nor removed.
TEST_F(VirtualPrinterTest, KeepsOnlyTheNewestOfItsOwnJobs) {
  fs::create_directories(options_.into);
  for (const char* other : {"job-7.txt", "job-0000009.png", "job-000003.jpg", "receipt.png"}) {
    testing::WriteFile(options_.into / other, "the operator's");
  }
  options_.keep = 1;
  Serve(2);
  ASSERT_EQ(PrintReceipt({"a"}, Port()).outcome, PrintOutcome::kPrinted);
  ASSERT_EQ(PrintReceipt({"b"}, Port()).outcome, PrintOutcome::kPrinted);
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].picture, options_.into / "job-000002.png");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(options_.into)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"job-0000009.png", "job-000002.png", "job-000002.prn",
                                            "job-000002.txt", "job-000003.jpg", "job-7.txt",
                                            "receipt.png"}));
}

// A job is stored once its bytes are: one too long for a picture keeps its bytes and its dump,
// and its line says why it has no picture.
TEST_F(VirtualPrinterTest, StoresAJobTooLongForAPictureAndSaysWhyItHasNone) {
  // Each line end moves the paper 16 dots and the spacing: far past what a picture holds.
  std::string stream = Bytes("1B 31 FF");
  for (int i = 0; i < 40000; ++i) stream += '\r';
  options_.job_bytes = stream.size();
  Serve(1);
  Socket sender = Connect();
  EXPECT_TRUE(SendAndHearBack(sender, stream));
  const std::vector<JobRecord> jobs = Served();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].failure, "");
  EXPECT_TRUE(jobs[0].problem.starts_with("no picture: the receipt would be")) << jobs[0].problem;
  EXPECT_TRUE(jobs[0].picture.empty());
  EXPECT_EQ(ReadFile(options_.into / "job-000001.prn"), stream);
  EXPECT_EQ(ReadFile(options_.into / "job-000001.txt"), DumpStream(stream));
  EXPECT_FALSE(fs::exists(options_.into / "job-000001.png"));
}

TEST_F(VirtualPrinterTest, SaysWhyItCannotListenAndMakesNoFolderThen) {
  Result<VirtualPrinter> first = VirtualPrinter::Open(options_);
  ASSERT_TRUE(first);
  options_.into = dir_ / "other";
  const Result<VirtualPrinter> second = VirtualPrinter::Open(options_);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().reason.starts_with("cannot listen on " + Port() + ": "))
      << second.error().reason;
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST(JobLineTest, NamesTheJobOrWhyItWasNotStored) {
  JobRecord stored;
  stored.peer = "127.0.0.1:40112";
  stored.bytes = 213;
  stored.lines = 2;
  stored.shown = "jobs/job-000001.png";
  EXPECT_EQ(JobLine(stored, "14:03:59"),
            "14:03:59 127.0.0.1:40112: bytes 213, lines 2, jobs/job-000001.png");
  JobRecord undrawn = stored;
  undrawn.shown = "jobs/job-000001.prn";
  undrawn.problem = "no picture: the receipt would be 30000 dots long";
  EXPECT_EQ(JobLine(undrawn, "14:03:59"),
            "14:03:59 127.0.0.1:40112: bytes 213, lines 2, jobs/job-000001.prn; no picture: the "
            "receipt would be 30000 dots long");
  JobRecord refused;
  refused.peer = "[::1]:40113";
  refused.failure = "the sender reset the connection";
  EXPECT_EQ(JobLine(refused, "14:04:00"),
            "14:04:00 [::1]:40113: not stored: the sender reset the connection");
  JobRecord check;
  check.peer = "127.0.0.1:40114";
  check.check = true;
  EXPECT_EQ(JobLine(check, "14:04:01"),
            "14:04:01 127.0.0.1:40114: connected and sent nothing, as a check does; no job");
  EXPECT_EQ(ServedLine({3, 2, 0}), "jobs received 3, stored 2");
  EXPECT_EQ(ServedLine({3, 2, 4}), "jobs received 3, stored 2; connections that sent nothing 4");
}

}  // namespace
}  // namespace kestrava
