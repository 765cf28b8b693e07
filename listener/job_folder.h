#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/result.h"

namespace kestrava {

// Why a file could not take its name: the name was taken already (by a file, a folder or a link
// of anyone's), or the system's own reason.
struct NamingFailure {
  bool taken = false;
  std::string reason;
};

class JobFolder;

// A file of the job folder, open and owned: a new one that has no name yet (no other program can
// see or open it, and it goes when it is dropped, or when the process dies), or a stored one
// opened to be read. One file per platform.
class FolderFile {
 public:
  FolderFile(FolderFile&& other) noexcept;
  FolderFile& operator=(FolderFile&& other) noexcept;
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;
  ~FolderFile();

  // Adds bytes at the end of a new file.
  [[nodiscard]] Result<void> Append(std::string_view bytes);

  // Flushes a new file to disk and gives it `name` in its folder; fails, `taken` set, when
  // anything of that name exists already, which is then left as it was: never replaced, never
  // written through.
  [[nodiscard]] Result<void, NamingFailure> Name(const std::string& name);

  // Reads the file from its start: at most `limit` bytes and one more, so that a file over the
  // limit is told from one at it. Once `stop` asks, it stops between two pieces and fails.
  [[nodiscard]] Result<std::string> ReadAll(std::size_t limit,
                                            const std::stop_token& stop = {}) const;

  // Takes the file for this process alone, so that another listener on the folder leaves it be:
  // false when another holds it. Held until the file is closed, the process's death included.
  [[nodiscard]] bool TryHold();

 private:
  friend class JobFolder;
  FolderFile(std::intptr_t handle, const JobFolder* folder, std::string scratch)
      : handle_(handle), folder_(folder), scratch_(std::move(scratch)) {}
  void Close();
  // Reads up to `size` bytes at `offset`; 0 at the end.
  Result<std::size_t> ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const;

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
  const JobFolder* folder_ = nullptr;
  // The name a new file has meanwhile where the platform has no files without names.
  std::string scratch_;
};

// The folder a virtual printer keeps its jobs in, and the only way it writes there: every file is
// made new, written whole and flushed to disk before it takes its name, so that a crash at any
// moment leaves each name whole or absent, and no name that exists is ever written through.
class JobFolder {
 public:
  // Opens the folder, making it (and the folders above it) when missing; says why it cannot.
  static Result<JobFolder> Open(const std::filesystem::path& path);

  JobFolder(JobFolder&& other) noexcept;
  JobFolder& operator=(JobFolder&&) = delete;
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  ~JobFolder();

  const std::filesystem::path& path() const { return path_; }

  // Makes a new file in the folder, without a name until it is given one.
  [[nodiscard]] Result<FolderFile> Create() const;

  // Opens a stored file to read it: a regular file only, never through a link, and without
  // waiting, as opening a FIFO would for a writer.
  [[nodiscard]] Result<FolderFile> OpenStored(const std::string& name) const;

  // Tells whether the name is a regular file itself: not a link, a folder, a FIFO or a device.
  bool HoldsRegularFile(const std::string& name) const;

  // Returns the names the folder holds.
  std::vector<std::string> Names() const;

  // Tells whether anything of that name exists: a file, a folder or a link, even a broken one.
  bool Holds(const std::string& name) const;

  // Removes the name: a link itself, never what it leads to. A name that is gone already is no
  // failure.
  [[nodiscard]] Result<void> Remove(const std::string& name) const;

  // Flushes the folder's own entries to disk, so that the names given so far outlive a crash.
  [[nodiscard]] Result<void> Sync() const;

  // Removes the scratch files of listeners that are no longer running, where the platform gives
  // new files a scratch name; a running listener's are left alone.
  void RemoveLeftovers() const;

 private:
  friend class FolderFile;
  JobFolder(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}

  std::filesystem::path path_;
  std::intptr_t handle_ = FolderFile::kNone;
};

}  // namespace kestrava
