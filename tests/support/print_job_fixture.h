#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "print/print_job.h"
#include "support/recording.h"

namespace kestrava::testing {

struct Notice {
  std::string text;
  std::string caption;
  bool operator==(const Notice&) const = default;
};

// One pass with its notices recorded, printing into a plain file unless told otherwise.
class PrintJobTest : public ::testing::Test {
 protected:
  PrintOutcome Print(const std::vector<std::string>& lines, std::string_view spacing = "2") {
    return Print(LineList(lines), spacing, out_.string());
  }

  PrintOutcome Print(const Lines& lines, std::string_view spacing, std::string_view port,
                     const PortOpener& open = PrinterPort::Open) {
    return PrintJob(
        lines, spacing, port,
        [this](std::string_view text, std::string_view caption) {
          notices_.push_back({std::string(text), std::string(caption)});
        },
        open);
  }

  std::string Printed() const { return Hex(ReadFile(out_)); }

  TempDir dir_;
  std::filesystem::path out_ = dir_ / "out.prn";
  std::vector<Notice> notices_;
};

inline const Notice kNoLines{"请输入打印内容.", "温馨提示"};
inline const Notice kPortError{"打印机端口连接错误.", "温馨提示"};
inline const Notice kWriteError{"打印机端口写入错误.", "温馨提示"};

// Lines that record what was asked of them and can act when a line is fetched.
class WatchedLines final : public Lines {
 public:
  explicit WatchedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::size_t Count() const override {
    ++count_calls;
    return lines_.size();
  }
  std::string Line(std::size_t index) const override {
    fetched.push_back(index);
    if (on_fetch) on_fetch(index);
    return lines_.at(index);
  }

  mutable int count_calls = 0;
  mutable std::vector<std::size_t> fetched;
  mutable std::vector<std::string> lines_;
  std::function<void(std::size_t)> on_fetch;
};

}  // namespace kestrava::testing
