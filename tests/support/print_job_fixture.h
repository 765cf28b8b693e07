/*
 * Lets a test run PrintJob and look at its outcome, its notices and the bytes it wrote, and step
 * in while a pass is under way. The Print overloads all end in the one taking a LineSource&, which
 * fills `result_` and `notices_`. WatchedLines calls its hook from within Next, on the thread that
 * fetches the line, and WhileAPassHolds uses that hook to hold one pass still while another is
 * tried.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "print/print_job.h"
#include "support/recording.h"
#include "support/text.h"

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
    testing::LineList list(lines);
    return Print(list, spacing, out_.string());
  }

  PrintOutcome Print(LineSource& lines, std::string_view spacing, std::string_view port,
                     const PortOpener& open = OpenPrinterPort) {
    result_ = PrintJob(
        lines, spacing, port,
        [this](std::string_view text, std::string_view caption) {
          // Notices add up over several passes in one test, while `result_` keeps only the last.
          notices_.push_back({std::string(text), std::string(caption)});
        },
        open);
    return result_.outcome;
  }

  PrintOutcome Print(LineSource&& lines, std::string_view spacing, std::string_view port,
                     const PortOpener& open = OpenPrinterPort) {
    // `lines` has a name and so is an lvalue here: this calls the overload above, not itself.
    return Print(lines, spacing, port, open);
  }

  std::string Printed() const { return Hex(ReadFile(out_)); }

  TempDir dir_;
  // Built from `dir_`, so it must be declared after it.
  std::filesystem::path out_ = dir_ / "out.prn";
  std::vector<Notice> notices_;
  PrintResult result_{};
};

inline const Notice kNoLines{"请输入打印内容.", "温馨提示"};
inline const Notice kPortError{"打印机端口连接错误.", "温馨提示"};
inline const Notice kWriteError{"打印机端口写入错误.", "温馨提示"};

// Lines that record which were fetched and can act when one is, or change while a pass runs.
class WatchedLines final : public LineSource {
 public:
  explicit WatchedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  NextLine Next() override {
    if (next_ >= lines_.size()) return NextLine(std::nullopt);
    fetched.push_back(next_);
    if (on_fetch) on_fetch(next_);
    // Checked again because the hook may have shortened `lines_`.
    if (next_ >= lines_.size()) return NextLine(std::nullopt);
    // The error carries the line number counted from 1: index 2 gives 3. `next_` does not move, so
    // another call meets the same line again.
    if (unreadable_at == next_) return Unexpected{InputError{"unreadable", next_ + 1}};
    return NextLine(lines_[next_++]);
  }

  std::vector<std::size_t> fetched;
  std::vector<std::string> lines_;
  std::function<void(std::size_t)> on_fetch;
  // The index of the line the source cannot read, if one.
  std::optional<std::size_t> unreadable_at;

 private:
  std::size_t next_ = 0;
};

// Runs `second` while a first pass holds the terminal, between its two lines.
inline void WhileAPassHolds(const std::string& device, const std::function<void()>& second) {
  // Two promises make the order certain: the first pass signals from its second fetch and waits
  // there, `second` runs, and only then is the first released. The first pass must get as far as
  // its second line, since the wait below ends only then.
  std::promise<void> first_holds_the_port;
  std::promise<void> second_has_tried;
  std::future<void> second_tried = second_has_tried.get_future();
  WatchedLines first_lines({"first one", "first two"});
  first_lines.on_fetch = [&](std::size_t index) {
    if (index == 1) {
      first_holds_the_port.set_value();
      second_tried.wait();
    }
  };
  std::thread first(
      [&] { PrintJob(first_lines, "2", device, [](std::string_view, std::string_view) {}); });
  first_holds_the_port.get_future().wait();
  second();
  // Must come before the join, as the first pass is still waiting for it.
  second_has_tried.set_value();
  first.join();
}

}  // namespace kestrava::testing
