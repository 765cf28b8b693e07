// The print agent against the pass it runs: 1,000 small receipts into a file port through HTTP on
// loopback, on one kept-alive connection as a till's page keeps one, against the same 1,000
// passes run in this process, as a ratio within one run.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "agent/http_server.h"
#include "agent/print_agent.h"
#include "pass/input_lines.h"
#include "pass/text_pass.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Must stay a multiple of kBatch, because the inner loops run to first + kBatch without checking
// this limit: 1,000 gives ten batches of 100.
constexpr int kReceipts = 1000;
constexpr const char* kToken = "bench";

std::string Receipt(int number) {
  return "收银台 " + std::to_string(number) + "\n合计: 28.75元\n2026年12月16日\n";
}

void BM_ThousandReceiptsThroughTheAgent(benchmark::State& state) {
  const fs::path scratch = fs::temp_directory_path() / "kestrava-agent-bench";
  fs::create_directories(scratch);
  const std::string port = (scratch / "receipt.prn").string();
  // Empty at first because each side needs the other: the server's handlers call the agent, while
  // the agent's options need the port the server was given. The handlers hold a reference, so they
  // find the agent once it is emplaced.
  std::optional<kestrava::PrintAgent> agent;
  // Port 0 lets the system pick a free port, which server->Port() then reports.
  kestrava::Result<kestrava::HttpServer> server = kestrava::HttpServer::Listen(
      {"127.0.0.1", 0}, {}, [&](const kestrava::HttpRequest& r) { return agent->Handle(r); },
      [&](kestrava::HttpRefusal refusal, const std::string& peer) {
        return agent->Refused(refusal, peer);
      });
  if (!server) return state.SkipWithError("the agent cannot listen");
  kestrava::PrintAgentOptions options;
  options.port = server->Port();
  options.token = kToken;
  options.ports = {port};
  agent.emplace(options, kestrava::PrintAgentSeams{});
  // Starts only after the emplace, since a request served earlier would dereference an empty
  // optional.
  std::thread serving([&] {
    static_cast<void>(server->Serve({}, [&] { agent->Close(std::chrono::steady_clock::now()); }));
  });

  asio::io_context context;
  asio::ip::tcp::socket client(context);
  client.connect({asio::ip::make_address("127.0.0.1"), server->Port()});
  // Kept across all responses on the connection, as a read may leave bytes here that belong to the
  // next message.
  beast::flat_buffer buffer;
  const std::string host = "127.0.0.1:" + std::to_string(server->Port());
  Clock::duration agent_time{};
  Clock::duration pass_time{};
  // Failures are counted, not returned on at once: leaving while the serving thread is still
  // joinable would end the program.
  int failed = 0;
  // The two take turns a hundred receipts at a time, so that both see the machine as it is.
  constexpr int kBatch = 100;
  for (auto _ : state) {
    for (int first = 0; first < kReceipts; first += kBatch) {
      const Clock::time_point agent_start = Clock::now();
      for (int i = first; i < first + kBatch; ++i) {
        http::request<http::string_body> request(http::verb::post, "/print", 11);
        request.set(http::field::host, host);
        request.set(http::field::authorization, std::string("Bearer ") + kToken);
        request.set(http::field::content_type, "application/json");
        request.body() = nlohmann::json{{"text", Receipt(i)}, {"port", port}}.dump();
        // Comes after the body is set, because it derives Content-Length from the body's size.
        request.prepare_payload();
        http::write(client, request);
        http::response<http::string_body> response;
        http::read(client, buffer, response);
        if (response.result_int() != 200) ++failed;
      }
      agent_time += Clock::now() - agent_start;

      const Clock::time_point pass_start = Clock::now();
      for (int i = first; i < first + kBatch; ++i) {
        // The text is built inside the timed part here too, as it is for the agent, so that cost
        // falls on both sides.
        std::istringstream in(Receipt(i));
        kestrava::InputLines lines(in, "bench", false, [](const std::string&) {});
        const kestrava::PassReport report =
            kestrava::RunTextPass(lines, "2", port, kestrava::OpenPrinterPort);
        if (report.ending != kestrava::PassEnding::kPrinted) ++failed;
      }
      pass_time += Clock::now() - pass_start;
    }
  }
  beast::error_code ignored;
  client.close(ignored);
  // Stop comes before join, which waits for Serve to return; the scratch directory goes only after
  // that.
  server->Stop();
  serving.join();
  fs::remove_all(scratch);
  if (failed > 0) return state.SkipWithError("a receipt was not printed");
  state.counters["agent_ms_per_receipt"] =
      std::chrono::duration<double, std::milli>(agent_time).count() /
      static_cast<double>(state.iterations() * kReceipts);
  // Total over total, so 1.5 would mean the agent took half as long again as the bare passes.
  state.counters["ratio_to_baseline"] = std::chrono::duration<double>(agent_time).count() /
                                        std::chrono::duration<double>(pass_time).count();
}
// Five iterations put 5,000 receipts through each side. The benchmark's own time covers both sides
// together, so the counters are what tell them apart.
BENCHMARK(BM_ThousandReceiptsThroughTheAgent)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
