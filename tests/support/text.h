#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/codepage.h"
#include "print/print_job.h"
#include "print/text_lines.h"

namespace kestrava::testing {

// Lines held in a list, for a test that has the whole receipt at hand.
class LineList final : public LineSource {
 public:
  explicit LineList(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  NextLine Next() override {
    if (next_ == lines_.size()) return NextLine(std::nullopt);
    return NextLine(lines_[next_++]);
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Returns every line of `text`, as the receipt text box splits it.
inline std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::optional<TextLine> line = LineAt(text, 0); line; line = LineAt(text, line->next)) {
    lines.emplace_back(line->text);
  }
  return lines;
}

// Converts well-formed UTF-8 text to code page 936 as a pass does; nothing when `utf8` is not
// well-formed.
inline std::optional<Cp936Text> ToCp936(std::string_view utf8) {
  if (FindInvalidUtf8(utf8)) return std::nullopt;
  Cp936Text text;
  AppendCp936(utf8, text.bytes, text.unmappable);
  return text;
}

}  // namespace kestrava::testing
