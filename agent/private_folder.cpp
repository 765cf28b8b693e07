/*
 * Hands a folder from owner to owner and deletes it with the last.
 */
#include "agent/private_folder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "device/file_identity.h"

namespace kestrava {

// Empties `other`'s path, so its destructor removes nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(NativePath(path_), ignored);
}

}  // namespace kestrava
