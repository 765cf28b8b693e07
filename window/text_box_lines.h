#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "print/print_job.h"

namespace kestrava {

// What the receipt text box tells of itself: its whole text in UTF-8, and a number that changes
// whenever the text does.
struct TextBox {
  std::function<std::string()> text;
  std::function<std::uint64_t()> revision;
};

// The lines of the receipt text box as a pass prints them, in code page 936, asked of the box at
// the moment each is needed. The box is read again only when its revision has changed, so a pass
// over a long text reads it once, not once a line.
class TextBoxLines final : public LineSource {
 public:
  explicit TextBoxLines(TextBox box) : box_(std::move(box)) {}

  // Hands out the next line; a text box is always read, so it never fails.
  NextLine Next() override;

 private:
  TextBox box_;
  std::optional<std::uint64_t> revision_;
  std::string text_;
  std::size_t next_index_ = 0;  // the number of lines handed out so far
  std::size_t next_at_ = 0;     // where the next line starts in text_
  std::string line_;
};

}  // namespace kestrava
