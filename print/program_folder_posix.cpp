/*
 * Reads Linux's link to the running executable; a failed read yields an empty path instead of
 * throwing.
 */
#include "print/program_folder.h"

namespace kestrava {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

}  // namespace kestrava
