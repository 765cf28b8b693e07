#include "window/text_box_lines.h"

#include "encoding/codepage.h"
#include "print/text_lines.h"

namespace kestrava {

NextLine TextBoxLines::Next() {
  const std::uint64_t revision = box_.revision();
  if (revision != revision_) {
    // The text changed since the last line: find the next line afresh, by its number.
    revision_ = revision;
    text_ = box_.text();
    next_at_ = 0;
    for (std::size_t skipped = 0; skipped < next_index_; ++skipped) {
      const std::optional<TextLine> line = LineAt(text_, next_at_);
      if (!line) return NextLine(std::nullopt);
      next_at_ = line->next;
    }
  }
  const std::optional<TextLine> line = LineAt(text_, next_at_);
  if (!line) return NextLine(std::nullopt);
  next_at_ = line->next;
  ++next_index_;
  line_.clear();
  std::vector<Unmappable> unmappable;
  // A toolkit's text is well-formed; anything else would still print as "?", never be lost.
  AppendCp936(line->text, line_, unmappable);
  return NextLine(line_);
}

}  // namespace kestrava
