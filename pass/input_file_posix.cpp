/*
 * Opens the path read-only and gives the descriptor to a buffer that owns it; O_CLOEXEC keeps it
 * from programs started later.
 */
#include <fcntl.h>

#include <utility>

#include "pass/input_file.h"
#include "pass/interruptible_input_posix.h"

namespace kestrava {

std::unique_ptr<std::streambuf> OpenInputFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return nullptr;
  return std::make_unique<InterruptibleInput>(std::move(fd));
}

}  // namespace kestrava
