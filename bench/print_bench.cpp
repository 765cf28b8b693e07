// Each pass is measured against a baseline in the same run: the same bytes written with plain
// system calls in the pieces the pass hands over. The ratio is what to quote; absolute times
// differ several times over between machines.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/print_command.h"
#include "encoding/codepage.h"
#include "encoding/line_encoder.h"
#include "print/text_lines.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kUtf8Receipt =
    "客户: 张三\n日期: 2026年12月15日\n里程: 128.4km  单价: $3.20\n合计: 410.88元 (含税)\n"
    "Thank you for travelling with us - see you again!\n--------------------------------\n";

std::string ReceiptText(std::size_t bytes, bool gbk) {
  std::string unit = kUtf8Receipt;
  if (gbk) {
    std::vector<kestrava::Unmappable> unmappable;
    unit.clear();
    kestrava::AppendCp936(kUtf8Receipt, unit, unmappable);
  }
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

std::string ScratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int RunPass(const std::string& text, const std::string& port, bool gbk) {
  std::istringstream in(text);
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> args = {"--port", port};
  if (gbk) args.insert(args.end(), {"--encoding", "gbk"});
  return kestrava::RunPrintCommand(args, in, out, err);
}

// Writes `pieces` with one write each to `path`, emptied first, as the baseline does.
void WritePieces(const std::string& path, const std::vector<std::string_view>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  for (std::string_view piece : pieces) {
    if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
  }
  close(fd);
}

// Times the pass and the baseline in turn, each iteration, and reports their ratio.
template <typename Pass, typename Baseline>
void Compare(benchmark::State& state, Pass pass, Baseline baseline) {
  Clock::duration pass_time{};
  Clock::duration baseline_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    pass();
    const Clock::time_point middle = Clock::now();
    state.PauseTiming();
    const Clock::time_point baseline_start = Clock::now();
    baseline();
    baseline_time += Clock::now() - baseline_start;
    state.ResumeTiming();
    pass_time += middle - start;
  }
  state.counters["ratio_to_baseline"] = std::chrono::duration<double>(pass_time).count() /
                                        std::chrono::duration<double>(baseline_time).count();
}

// A 4 MB receipt into a plain file, against 512-byte writes of the same bytes.
void BM_PassIntoAFileAgainst512ByteWrites(benchmark::State& state) {
  const bool gbk = state.range(0) == 1;
  state.SetLabel(gbk ? "GBK input" : "UTF-8 input");
  const std::string text = ReceiptText(4 << 20, gbk);
  const std::string port = ScratchPath("kestrava-bench-pass.prn");
  const std::string copy = ScratchPath("kestrava-bench-dd.prn");
  if (RunPass(text, port, gbk) != 0) return state.SkipWithError("the pass failed");
  const std::string sent = ReadWhole(port);
  std::vector<std::string_view> blocks;
  for (std::size_t at = 0; at < sent.size(); at += 512) {
    blocks.push_back(std::string_view(sent).substr(at, 512));
  }
  Compare(
      state, [&] { RunPass(text, port, gbk); }, [&] { WritePieces(copy, blocks); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::remove(port.c_str());
  std::remove(copy.c_str());
}
BENCHMARK(BM_PassIntoAFileAgainst512ByteWrites)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1 MB receipt to a character device, which takes it line by line, against one write a line.
void BM_PassToADeviceAgainstOneWriteALine(benchmark::State& state) {
  const std::string text = ReceiptText(1 << 20, false);
  const std::string capture = ScratchPath("kestrava-bench-device.prn");
  if (RunPass(text, capture, false) != 0) return state.SkipWithError("the pass failed");
  const std::string sent = ReadWhole(capture);
  std::remove(capture.c_str());
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < sent.size();) {
    const std::size_t end = sent.find('\r', at);
    lines.push_back(std::string_view(sent).substr(at, end + 1 - at));
    at = end + 1;
  }
  Compare(
      state, [&] { RunPass(text, "/dev/null", false); }, [&] { WritePieces("/dev/null", lines); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PassToADeviceAgainstOneWriteALine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The line encoder alone, into a sink that only counts.
class CountingSink final {
 public:
  void Write(const unsigned char* bytes, std::size_t count) {
    benchmark::DoNotOptimize(bytes);
    written += count;
  }
  std::size_t written = 0;
};

void BM_PrintLine(benchmark::State& state) {
  const std::string text = ReceiptText(1, true);
  std::vector<std::string> lines;
  for (auto line = kestrava::LineAt(text, 0); line; line = kestrava::LineAt(text, line->next)) {
    lines.emplace_back(line->text);
  }
  CountingSink sink;
  std::size_t input = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      kestrava::PrintLine(sink, line);
      input += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(input));
}
BENCHMARK(BM_PrintLine);

}  // namespace

BENCHMARK_MAIN();
