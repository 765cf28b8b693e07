#include "log/line_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/unique_fd_posix.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// A pipe whose reader is the test: the log's lines go where a server's standard output goes.
// The write end belongs to the sink alone, so it closes once the output's writer has ended and
// let its sink go, and never while the writer is still in a write.
struct LogPipe {
  LogPipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = UniqueFd(ends[0]);
    write_end = std::make_shared<UniqueFd>(ends[1]);
  }
  // The sink takes the write end with it: reading to the end then waits for the writer's end.
  LineOutput::Sink TakeSink() {
    return [end = std::move(write_end)](const std::string& line) {
      for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t wrote = ::write(end->get(), line.data() + sent, line.size() - sent);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
      }
      return true;
    };
  }
  // Reads until the write end is closed, that is until the writer has ended.
  std::string ReadAll() {
    std::string text;
    char chunk[65536];
    for (ssize_t got; (got = ::read(read_end.get(), chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }
  UniqueFd read_end;
  std::shared_ptr<UniqueFd> write_end;
};

// Lines written from many threads at once each arrive whole, in the order each thread wrote them.
TEST(LineOutputTest, LinesFromManyThreadsArriveWholeInTheirOwnOrder) {
  LogPipe pipe;
  std::string received;
  std::thread reader([&] { received = pipe.ReadAll(); });
  constexpr int kThreads = 8;
  constexpr int kLines = 100;
  {
    LineOutput output(pipe.TakeSink());
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kThreads; ++thread) {
      writers.emplace_back([&output, thread] {
        for (int line = 0; line < kLines; ++line) {
          output.Write(std::to_string(thread) + "\t" + std::to_string(line) + "\n");
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(output.Flush(10s));
  }
  reader.join();
  std::map<int, int> next;
  std::istringstream lines(received);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const int thread = std::stoi(line.substr(0, tab));
    EXPECT_EQ(std::stoi(line.substr(tab + 1)), next[thread]++) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// A reader that takes nothing holds up no writer: lines past the bound are dropped, and the
// output ends all the same.
TEST(LineOutputTest, AReaderThatTakesNothingHoldsUpNoWriter) {
  LogPipe pipe;
  const std::string line(1000, 'x');
  {
    LineOutput output(pipe.TakeSink());
    // Far more than the pipe holds and the bound keeps.
    for (int i = 0; i < 5000; ++i) output.Write(line + "\n");
    EXPECT_FALSE(output.Flush(100ms));
  }
  // The writer is still stuck in its write; reading lets it finish, and no more comes.
  std::string received = pipe.ReadAll();
  EXPECT_LT(received.size(), 5000 * (line.size() + 1));
}

}  // namespace
}  // namespace kestrava
