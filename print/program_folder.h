#pragma once

#include <filesystem>

namespace kestrava {

// Returns the folder of the running program, where its companions are found wherever the
// package, an unpacked archive or the build tree put them; empty when the system cannot tell.
std::filesystem::path ProgramFolder();

}  // namespace kestrava
