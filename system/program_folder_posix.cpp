/*
 * Derives the companion folders from the /proc/self/exe link, read anew on each call.
 */
#include "system/program_folder.h"

namespace kestrava {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  // A failed read yields an empty path, whose parent is empty too.
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

std::array<std::filesystem::path, 3> CompanionFolders(const std::filesystem::path& installed) {
  const std::filesystem::path folder = ProgramFolder();
  // Folds ".." by text alone: /usr/bin with ../lib/x gives /usr/lib/x.
  return {folder, folder.parent_path(), (folder / installed).lexically_normal()};
}

}  // namespace kestrava
