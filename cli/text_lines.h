#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// Splits text into lines the way the window's text box hands them out: a line ends at LF or
// CR LF, and the empty line after a final break is not a line. Empty text has no lines.
std::vector<std::string> SplitTextLines(std::string_view text);

}  // namespace kestrava
