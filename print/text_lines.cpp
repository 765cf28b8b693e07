/*
 * Copies a text's lines into strings of their own, following each line's `next`.
 */
#include "print/text_lines.h"

namespace kestrava {

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::optional<TextLine> line = LineAt(text, 0); line; line = LineAt(text, line->next)) {
    lines.emplace_back(line->text);
  }
  return lines;
}

}  // namespace kestrava
