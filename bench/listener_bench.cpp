// The virtual printer against the preview of a file: the same stream, 100 jobs through the
// network and the listener against 100 pictures drawn from a file, as a ratio within one run;
// and how soon eight senders at once hear that their long receipts are stored.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/print_command.h"
#include "listener/virtual_printer.h"
#include "network/network_lookup.h"
#include "network/network_socket.h"
#include "network/network_target.h"
#include "port/printer_port.h"
#include "preview_command/preview_command.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kJobs = 100;

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Returns the stream a pass writes for `text`, through a file port in `scratch`.
std::string StreamOf(const std::string& text, const fs::path& scratch) {
  std::istringstream receipt(text);
  std::ostringstream out;
  std::ostringstream err;
  const std::string file = (scratch / "receipt.prn").string();
  if (kestrava::RunPrintCommand({"--port", file}, receipt, out, err) != 0) return {};
  return ReadWhole(file);
}

kestrava::NetworkPrinter PrinterAt(const std::string& address) {
  return {"127.0.0.1",
          static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))};
}

// Sends the stream to the printer as a pass does, and waits for it to confirm the delivery.
bool SendJob(const kestrava::NetworkPrinter& printer, const std::string& stream) {
  kestrava::OpenedTarget opened = kestrava::OpenNetworkTarget(printer);
  if (!opened) return false;
  kestrava::PrinterPort port(std::move(opened->target));
  port.Write(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  port.Close();
  return !port.Failed();
}

void BM_ListenerAgainstPreviewOfAFile(benchmark::State& state) {
  const fs::path scratch = fs::temp_directory_path() / "kestrava-bench-listener";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // The sample receipt's stream, as the pass writes it into a file port.
  const std::string stream = StreamOf(ReadWhole(KESTRAVA_SAMPLE_RECEIPT), scratch);
  if (stream.empty()) return state.SkipWithError("the pass failed");
  const std::string file = (scratch / "receipt.prn").string();

  kestrava::VirtualPrinterOptions options;
  options.address = {"127.0.0.1", 0};
  options.into = scratch / "jobs";
  options.keep = 1;
  kestrava::Result<kestrava::VirtualPrinter> opened = kestrava::VirtualPrinter::Open(options);
  if (!opened) return state.SkipWithError(opened.error().reason.c_str());
  kestrava::VirtualPrinter& printer = *opened;
  const kestrava::NetworkPrinter target = PrinterAt(printer.Address());

  Clock::duration listener_time{};
  Clock::duration preview_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::future<int> served = std::async(std::launch::async, [&printer] {
      int stored = 0;
      for (int i = 0; i < kJobs; ++i) {
        const std::optional<kestrava::JobRecord> job =
            printer.ServeNext(std::chrono::seconds(10), nullptr);
        if (job && job->failure.empty()) ++stored;
      }
      return stored;
    });
    for (int i = 0; i < kJobs; ++i) {
      if (!SendJob(target, stream)) return state.SkipWithError("a job was not delivered");
    }
    if (served.get() != kJobs) return state.SkipWithError("a job was not stored");
    const Clock::time_point middle = Clock::now();

    state.PauseTiming();
    const Clock::time_point preview_start = Clock::now();
    for (int i = 0; i < kJobs; ++i) {
      std::istringstream none;
      std::ostringstream said;
      if (kestrava::RunPreviewCommand({file, "--png", (scratch / "preview.png").string()}, none,
                                      said, said) != 0) {
        return state.SkipWithError("the preview failed");
      }
    }
    preview_time += Clock::now() - preview_start;
    state.ResumeTiming();
    listener_time += middle - start;
  }
  state.counters["ratio_to_baseline"] = std::chrono::duration<double>(listener_time).count() /
                                        std::chrono::duration<double>(preview_time).count();
  fs::remove_all(scratch);
}
BENCHMARK(BM_ListenerAgainstPreviewOfAFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one sender saw: how long after its last byte it heard that the job was stored, if it did.
struct Heard {
  bool confirmed = false;
  Clock::duration after_last_byte{};
};

// Sends the stream as a pass does and waits for the printer's end of the connection.
Heard SendAndAwaitConfirmation(const kestrava::NetworkPrinter& printer, const std::string& stream) {
  namespace net = kestrava::net;
  const auto addresses =
      kestrava::LookUp(printer, net::Clock::now() + std::chrono::seconds(5), nullptr);
  if (!addresses) return {};
  kestrava::Result<net::Socket, net::SocketError> connected =
      net::Socket::Connect(*addresses->get(), net::Clock::now() + std::chrono::seconds(5));
  if (!connected) return {};
  std::span<const unsigned char> rest(reinterpret_cast<const unsigned char*>(stream.data()),
                                      stream.size());
  while (!rest.empty()) {
    const auto sent = connected->Send(rest);
    if (!sent) return {};
    rest = rest.subspan(*sent);
    if (*sent == 0) static_cast<void>(connected->AwaitWritable(100));
  }
  // The last byte is out once the printer's machine has acknowledged it.
  while (connected->Unacknowledged().value_or(0) > 0) std::this_thread::yield();
  const Clock::time_point last_byte = Clock::now();
  static_cast<void>(connected->ShutdownSending());
  for (;;) {
    if (!connected->AwaitReadable(20000)) return {};
    const auto received = connected->Receive();
    if (!received) return {};
    if (*received == net::Socket::Received::kEnd) return {true, Clock::now() - last_byte};
  }
}

// Eight senders of an 1,100-line receipt at once: how long after its last byte each hears that
// its job is stored, and whether every job it heard of is. The baseline is the same eight sent
// to a listener that drops what it reads and closes at once.
void BM_EightLongReceiptsAtOnceAreConfirmed(benchmark::State& state) {
  constexpr int kSenders = 8;
  const fs::path scratch = fs::temp_directory_path() / "kestrava-bench-eight";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  std::string text;
  for (int line = 0; line < 1100; ++line) {
    text += "收据 合计: " + std::to_string(line) + ".50元 里程 12.5km 日期 2026年12月16日\n";
  }
  const std::string stream = StreamOf(text, scratch);
  if (stream.empty()) return state.SkipWithError("the pass failed");

  // Runs the eight senders against `printer`; returns what each heard.
  const auto send_eight = [&stream](const kestrava::NetworkPrinter& printer) {
    std::vector<std::future<Heard>> senders;
    for (int i = 0; i < kSenders; ++i) {
      senders.push_back(std::async(std::launch::async, SendAndAwaitConfirmation, printer, stream));
    }
    std::vector<Heard> heard;
    for (std::future<Heard>& sender : senders) heard.push_back(sender.get());
    return heard;
  };

  Clock::duration slowest{};
  Clock::duration listener_time{};
  Clock::duration baseline_time{};
  std::size_t confirmed = 0;
  std::size_t stored = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kestrava::VirtualPrinterOptions options;
    options.address = {"127.0.0.1", 0};
    options.into = scratch / ("jobs-" + std::to_string(round++));
    kestrava::Result<kestrava::VirtualPrinter> opened = kestrava::VirtualPrinter::Open(options);
    if (!opened) return state.SkipWithError(opened.error().reason.c_str());
    const kestrava::NetworkPrinter target = PrinterAt(opened->Address());
    volatile int stop = 0;
    std::thread serving([&] { opened->Serve(&stop, [](const kestrava::JobRecord&) {}); });
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    const std::vector<Heard> heard = send_eight(target);
    listener_time += Clock::now() - start;

    state.PauseTiming();
    stop = 1;
    serving.join();
    for (const Heard& sender : heard) {
      if (!sender.confirmed) continue;
      ++confirmed;
      slowest = std::max(slowest, sender.after_last_byte);
    }
    for (int job = 1; job <= kSenders; ++job) {
      char name[32];
      std::snprintf(name, sizeof name, "job-%06d.prn", job);
      if (ReadWhole(options.into / name) == stream) ++stored;
    }
    // The baseline: a listener that reads to the end and closes, storing nothing.
    kestrava::Result<kestrava::net::Socket, kestrava::net::SocketError> sink_socket = [] {
      const auto addresses = kestrava::LookUp(
          {"127.0.0.1", 0}, kestrava::net::Clock::now() + std::chrono::seconds(5), nullptr);
      return kestrava::net::Socket::Listen(*addresses->get());
    }();
    if (!sink_socket) return state.SkipWithError("no baseline listener");
    const kestrava::NetworkPrinter sink = PrinterAt("tcp://" + sink_socket->LocalName());
    std::thread sinking([&] {
      for (int served = 0; served < kSenders;) {
        if (!sink_socket->AwaitReadable(20000)) return;
        kestrava::Result<kestrava::net::Socket, kestrava::net::SocketError> taken =
            sink_socket->Accept();
        if (!taken || !taken->valid()) continue;
        ++served;
        std::thread([connection = std::move(taken).value()]() mutable {
          std::string dropped;
          for (;;) {
            static_cast<void>(connection.AwaitReadable(1000));
            dropped.clear();
            const auto received = connection.Receive(&dropped);
            if (!received || *received == kestrava::net::Socket::Received::kEnd) return;
          }
        }).detach();
      }
    });
    const Clock::time_point baseline_start = Clock::now();
    static_cast<void>(send_eight(sink));
    baseline_time += Clock::now() - baseline_start;
    sinking.join();
    state.ResumeTiming();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["slowest_confirmation_ms"] =
      std::chrono::duration<double, std::milli>(slowest).count();
  state.counters["confirmed_of_8"] = static_cast<double>(confirmed) / rounds;
  state.counters["stored_of_8"] = static_cast<double>(stored) / rounds;
  state.counters["ratio_to_baseline"] = std::chrono::duration<double>(listener_time).count() /
                                        std::chrono::duration<double>(baseline_time).count();
  fs::remove_all(scratch);
}
BENCHMARK(BM_EightLongReceiptsAtOnceAreConfirmed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
