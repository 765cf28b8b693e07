/*
 * Opens the file in binary mode, so that carriage returns and Ctrl-Z bytes arrive unchanged.
 */
#include <fstream>

#include "pass/input_file.h"

namespace kestrava {

std::unique_ptr<std::streambuf> OpenInputFile(const std::filesystem::path& path) {
  auto file = std::make_unique<std::filebuf>();
  if (!file->open(path, std::ios::in | std::ios::binary)) return nullptr;
  return file;
}

}  // namespace kestrava
