#pragma once

// The print agent as a test starts it, and the peers it prints to: shared by the tests that run
// the real kestrava-print --serve.
#include <signal.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/program.h"
#include "support/recording.h"

namespace kestrava::testing {

namespace agent_fs = std::filesystem;

inline constexpr const char* kAllowed = "http://till.example:8080";

// kestrava-print --serve on a free port of the loopback address, with its token in the test's
// folder.
class Agent {
 public:
  // `more` follows the usual arguments; `in_child` runs in the agent's process before it starts,
  // for a working folder or an environment of its own.
  explicit Agent(const agent_fs::path& folder, std::vector<std::string> more = {},
                 const std::function<void()>& in_child = {})
      : token_file_(folder / "token"),
        program_(Command(token_file_, std::move(more)), {}, in_child) {}

  // Waits for the line that says where it serves, and reads the port and the token.
  [[nodiscard]] bool Started() {
    if (!AwaitTrue([&] { return program_.Err().find("serving on") != std::string::npos; }, 20000)) {
      return false;
    }
    const std::string err = program_.Err();
    const std::size_t at = err.find("127.0.0.1:");
    port_ = static_cast<std::uint16_t>(std::stoi(err.substr(at + 10)));
    token_ = ReadFile(token_file_);
    while (!token_.empty() && token_.back() == '\n') token_.pop_back();
    return true;
  }

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const agent_fs::path& token_file() const { return token_file_; }
  RunningProgram& program() { return program_; }

  // The headers a page of the allowed origin sends.
  HttpHeaders Headers() const {
    return {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
  }

  HttpAnswer Print(const nlohmann::json& body, HttpHeaders headers = {}) const {
    if (headers.empty()) headers = Headers();
    return HttpRequestTo(port_, "POST", "/print", headers, body.dump());
  }

  // Ends it as an operator's Ctrl+C does; returns its exit status.
  int Stop() {
    ::kill(program_.pid(), SIGTERM);
    return program_.Wait(20000);
  }

 private:
  static std::vector<std::string> Command(const agent_fs::path& token_file,
                                          std::vector<std::string> more) {
    std::vector<std::string> args = {KESTRAVA_PRINT_PROGRAM, "--serve=http://127.0.0.1:0",
                                     "--token-file",         token_file.string(),
                                     "--allow-origin",       kAllowed};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  agent_fs::path token_file_;
  RunningProgram program_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Returns the bytes kestrava-print itself writes into a file port for `text` and `spacing`.
inline std::string ToolStream(const std::string& text, const std::string& spacing,
                              const agent_fs::path& scratch) {
  static int made = 0;
  const agent_fs::path input = scratch / ("input-" + std::to_string(++made));
  const agent_fs::path output = scratch / ("output-" + std::to_string(made));
  WriteFile(input, text);
  RunningProgram tool(
      {KESTRAVA_PRINT_PROGRAM, "--port", output.string(), "--spacing", spacing, input.string()});
  EXPECT_EQ(tool.Wait(), 0) << tool.Err();
  return ReadFile(output);
}

// A network printer that keeps each connection as one job, takes a moment to print it, and
// counts how many jobs are open at once.
class CountingPrinter {
 public:
  CountingPrinter() : acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
    thread_ = std::thread([this] { context_.run(); });
  }
  ~CountingPrinter() {
    boost::asio::post(context_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
    });
    thread_.join();
    for (std::thread& job : job_threads_) job.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> Jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
  }
  int MostOpenAtOnce() const { return most_; }

 private:
  void Accept() {
    auto socket = std::make_shared<boost::asio::ip::tcp::socket>(context_);
    acceptor_.async_accept(*socket, [this, socket](boost::system::error_code ec) {
      if (ec) return;
      const int now = ++open_;
      for (int most = most_; now > most && !most_.compare_exchange_weak(most, now);) {
      }
      // Each job is read on a thread of its own, so that jobs sent at once are open at once.
      job_threads_.emplace_back([this, socket] {
        std::string job;
        boost::system::error_code read_error;
        boost::asio::read(*socket, boost::asio::dynamic_buffer(job), read_error);
        // A printer takes a while to print a job before it closes, so that passes sent at once
        // would overlap here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
          const std::lock_guard lock(mutex_);
          jobs_.push_back(job);
        }
        --open_;
        socket->close(read_error);
      });
      Accept();
    });
  }

  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::thread> job_threads_;
  std::mutex mutex_;
  std::vector<std::string> jobs_;
  std::atomic<int> open_ = 0;
  std::atomic<int> most_ = 0;
};

}  // namespace kestrava::testing
