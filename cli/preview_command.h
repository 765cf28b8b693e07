#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrava {

// Runs `kestrava-preview` with its arguments (without the program name); returns the exit status.
int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrava
