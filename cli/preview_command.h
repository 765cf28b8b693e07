#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrava {

// Runs `kestrava-preview` with its arguments (without the program name) and its streams; a
// STREAM of "-" is read from `in`. Returns the exit status.
int RunPreviewCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err);

}  // namespace kestrava
