#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/print_command.h"
#include "encoding/line_encoder.h"

namespace {

// A realistic receipt: Chinese labels, amounts, dates, distances, in code page 936.
const std::vector<std::string> kReceiptLines = {
    "\xBF\xCD\xBB\xA7: \xD5\xC5\xC8\xFD",  // 客户: 张三
    "\xC8\xD5\xC6\xDA: 2026\xC4\xEA"
    "12\xD4\xC2"
    "15\xC8\xD5",                                           // 日期: 2026年12月15日
    "\xC0\xEF\xB3\xCC: 128.4km  \xB5\xA5\xBC\xDB: $3.20",   // 里程: 128.4km  单价: $3.20
    "\xBA\xCF\xBC\xC6: 410.88\xD4\xAA (\xBA\xAC\xCB\xB0)",  // 合计: 410.88元 (含税)
    "Thank you for travelling with us - see you again!",
    "--------------------------------",
};

class CountingSink final {
 public:
  void Write(const unsigned char* bytes, std::size_t count) {
    benchmark::DoNotOptimize(bytes);
    written += count;
  }
  std::size_t written = 0;
};

void BM_PrintLine(benchmark::State& state) {
  CountingSink sink;
  std::size_t input = 0;
  for (auto _ : state) {
    for (const std::string& line : kReceiptLines) {
      kestrava::PrintLine(sink, line);
      input += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(input));
}
BENCHMARK(BM_PrintLine);

// A whole pass through the command-line tool, from UTF-8 text to the null device.
void BM_WholePassOneMegabyte(benchmark::State& state) {
  const std::string utf8_receipt =
      "客户: 张三\n日期: 2026年12月15日\n里程: 128.4km  单价: $3.20\n合计: 410.88元 (含税)\n"
      "Thank you for travelling with us - see you again!\n--------------------------------\n";
  std::string text;
  while (text.size() < (1 << 20)) text += utf8_receipt;
  for (auto _ : state) {
    std::istringstream in(text);
    std::ostringstream out;
    std::ostringstream err;
    const int status = kestrava::RunPrintCommand({"--port", "/dev/null"}, in, out, err);
    if (status != 0) state.SkipWithError("the pass failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WholePassOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
