#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// One line of a text, and where the line after it starts.
struct TextLine {
  std::string_view text;
  std::size_t next;
};

// Returns the line of `text` that starts at `at`, by the rule of the receipt text box: a line ends
// at LF or at CR LF, the break is not part of the line, and the empty line after a final break is
// not a line, so an empty text has none. Returns nothing when no line starts at `at`.
constexpr std::optional<TextLine> LineAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return TextLine{text.substr(at), text.size()};
  std::string_view line = text.substr(at, end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return TextLine{line, end + 1};
}

}  // namespace kestrava
