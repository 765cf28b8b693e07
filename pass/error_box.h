#pragma once

#include <string>
#include <string_view>

namespace kestrava {

// The program's title: the window's caption, and the caption of every error box, under which
// the agent answers an error of a pass too.
inline constexpr std::string_view kProgramTitle = "Kestrava票据打印系统";

// Returns the message as an error box shows it: a full stop is appended when the last character
// sorts after ".", so a sentence ending in a letter, a digit or a Chinese character is closed, and
// one ending in ".", "!", ")" or a blank is left as it is. UTF-8 in and out.
[[nodiscard]] std::string WithFullStop(std::string_view message);

}  // namespace kestrava
