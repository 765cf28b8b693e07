// The virtual printer against the preview of a file: the same stream, 100 jobs through the
// network and the listener against 100 pictures drawn from a file, as a ratio within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/preview_command.h"
#include "cli/print_command.h"
#include "listener/virtual_printer.h"
#include "network/network_target.h"
#include "port/printer_port.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kJobs = 100;

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Sends the stream to the printer as a pass does, and waits for it to confirm the delivery.
bool SendJob(const kestrava::NetworkPrinter& printer, const std::string& stream) {
  kestrava::OpenedTarget opened = kestrava::OpenNetworkTarget(printer);
  if (!opened.target) return false;
  kestrava::PrinterPort port(std::move(opened.target));
  port.Write(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  port.Close();
  return !port.Failed();
}

void BM_ListenerAgainstPreviewOfAFile(benchmark::State& state) {
  const fs::path scratch = fs::temp_directory_path() / "kestrava-bench-listener";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // The sample receipt's stream, as the pass writes it into a file port.
  std::istringstream receipt(ReadWhole(KESTRAVA_SAMPLE_RECEIPT));
  std::ostringstream out;
  std::ostringstream err;
  const std::string file = (scratch / "receipt.prn").string();
  if (kestrava::RunPrintCommand({"--port", file}, receipt, out, err) != 0) {
    return state.SkipWithError("the pass failed");
  }
  const std::string stream = ReadWhole(file);

  kestrava::VirtualPrinterOptions options;
  options.address = {"127.0.0.1", 0};
  options.into = scratch / "jobs";
  options.keep = 1;
  kestrava::Result<kestrava::VirtualPrinter> opened = kestrava::VirtualPrinter::Open(options);
  if (!opened) return state.SkipWithError(opened.error().reason.c_str());
  kestrava::VirtualPrinter& printer = *opened;
  const std::string address = printer.Address();
  const kestrava::NetworkPrinter target{
      "127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)))};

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

}  // namespace
