/*
 * Holds what both platforms share: the moves, which leave the source with no handle, so that just
 * one owner closes it, and the read of a whole file in pieces through each platform's own ReadAt.
 */
#include "listener/job_folder.h"

#include "i18n/translation.h"

namespace kestrava {

FolderFile::FolderFile(FolderFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)),
      folder_(other.folder_),
      scratch_(std::exchange(other.scratch_, {})) {}

FolderFile& FolderFile::operator=(FolderFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed while folder_ still points at its own folder, since Close
    // may have a scratch name to delete there.
    Close();
    handle_ = std::exchange(other.handle_, kNone);
    folder_ = other.folder_;
    scratch_ = std::exchange(other.scratch_, {});
  }
  return *this;
}

FolderFile::~FolderFile() { Close(); }

Result<std::string> FolderFile::ReadAll(std::size_t limit, const std::stop_token& stop) const {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit) {
    if (stop.stop_requested()) return Fail(Translated("interrupted"));
    const Result<std::size_t> got = ReadAt(bytes.size(), chunk, sizeof chunk);
    if (!got) return Unexpected{got.error()};
    if (*got == 0) break;
    bytes.append(chunk, *got);
  }
  return bytes;
}

JobFolder::JobFolder(JobFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, FolderFile::kNone)) {}

}  // namespace kestrava
