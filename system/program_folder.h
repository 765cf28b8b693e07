#pragma once

#include <array>
#include <filesystem>

namespace kestrava {

// Returns the folder of the running program, where its companions are found wherever the
// package, an unpacked archive or the build tree put them; empty when the system cannot tell.
std::filesystem::path ProgramFolder();

// Returns where a companion of the program (a module, the catalogs) may be, in the order to try:
// the program's folder, the one above it (the tests in the build tree), and `installed`, the
// folder the package puts it in, relative to the program's.
std::array<std::filesystem::path, 3> CompanionFolders(const std::filesystem::path& installed);

}  // namespace kestrava
