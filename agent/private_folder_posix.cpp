/*
 * Makes the preview folder with mkdtemp, which picks a free name and creates the folder in one
 * step.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

#include "agent/private_folder.h"

namespace kestrava {

Result<PrivateFolder> PrivateFolder::Make() {
  std::error_code ec;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
  if (ec) return Fail(ec.message());
  // Made with mode 0700, under a name nobody can take first.
  std::string pattern = (temporary / "kestrava-agent-XXXXXX").string();
  // Writes the chosen name over the X's in place, so `pattern` is the folder's real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Unexpected<Failure>{Failure{temporary.string(), std::strerror(errno)}};
  }
  return PrivateFolder(std::move(pattern));
}

}  // namespace kestrava
