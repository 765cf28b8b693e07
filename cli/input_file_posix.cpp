/*
 * Opens a file read-only as a stream buffer; a failed open gives null, with errno holding the
 * reason.
 */
#include <fcntl.h>

#include "cli/input_file.h"
#include "cli/interruptible_input_posix.h"

namespace kestrava {

std::unique_ptr<std::streambuf> OpenInputFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<InterruptibleInput>(fd, true);
}

}  // namespace kestrava
