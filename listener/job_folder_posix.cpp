#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

#include "i18n/translation.h"
#include "listener/job_folder.h"
#include "system/unique_fd_posix.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Where a new file has to have a name while it is written, it has one of these, with the number
// of the process that writes it, so that a listener that starts can tell a dead one's leftovers.
constexpr std::string_view kScratchPrefix = ".job-scratch-";

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::string Reason(int error) { return std::strerror(error); }

struct ListingCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// Tells whether this system gives files without names, which vanish with their process: the
// kernel's O_TMPFILE, named afterwards through /proc.
bool HasFilesWithoutNames() {
  static const bool has = ::access("/proc/self/fd", X_OK) == 0;
  return has;
}

}  // namespace

void FolderFile::Close() {
  // Closed as every descriptor is, by its owner; a close that fails has nothing left to undo.
  if (handle_ != kNone) static_cast<void>(UniqueFd(Fd(handle_)).Close());
  // A new file given no name goes with it.
  if (!scratch_.empty() && folder_) ::unlinkat(Fd(folder_->handle_), scratch_.c_str(), 0);
  handle_ = kNone;
  scratch_.clear();
}

Result<void> FolderFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(Fd(handle_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(Reason(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, NamingFailure> FolderFile::Name(const std::string& name) {
  if (::fsync(Fd(handle_)) != 0) return Unexpected{NamingFailure{false, Reason(errno)}};
  const int folder = Fd(folder_->handle_);
  // A link never replaces a name that exists, whatever it is, and never follows one.
  const int linked =
      scratch_.empty()
          ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(Fd(handle_))).c_str(), folder,
                     name.c_str(), AT_SYMLINK_FOLLOW)
          : ::linkat(folder, scratch_.c_str(), folder, name.c_str(), 0);
  if (linked != 0) {
    const int error = errno;
    return Unexpected{NamingFailure{error == EEXIST, Reason(error)}};
  }
  if (!scratch_.empty()) {
    ::unlinkat(folder, scratch_.c_str(), 0);
    scratch_.clear();
  }
  return {};
}

Result<std::size_t> FolderFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
  for (;;) {
    const ssize_t got = ::pread(Fd(handle_), buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Fail(Reason(errno));
  }
}

bool FolderFile::TryHold() { return ::flock(Fd(handle_), LOCK_EX | LOCK_NB) == 0; }

Result<JobFolder> JobFolder::Open(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    return Fail(Translated("cannot make the folder {1}: {2}", path.string(), ec.message()));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(Translated("cannot make the folder {1}: {2}", path.string(), Reason(errno)));
  }
  return JobFolder(path, fd);
}

JobFolder::~JobFolder() {
  if (handle_ != FolderFile::kNone) static_cast<void>(UniqueFd(Fd(handle_)).Close());
}

Result<FolderFile> JobFolder::Create() const {
  const mode_t mode = 0666;  // less the user's umask, as any file a program makes
  if (HasFilesWithoutNames()) {
    const int fd = ::openat(Fd(handle_), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) return FolderFile(fd, this, {});
    // A file system without such files gets a scratch name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(Reason(errno));
  }
  static std::atomic<unsigned> made{0};
  const std::string scratch = std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" +
                              std::to_string(made.fetch_add(1));
  const int fd = ::openat(Fd(handle_), scratch.c_str(),
                          O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Fail(Reason(errno));
  return FolderFile(fd, this, scratch);
}

Result<FolderFile> JobFolder::OpenStored(const std::string& name) const {
  // Without O_NONBLOCK a FIFO put in a job's name would hold the open until a writer came.
  UniqueFd fd(::openat(Fd(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Fail(Reason(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Fail(Reason(EINVAL));
  return FolderFile(fd.Release(), this, {});
}

std::vector<std::string> JobFolder::Names() const {
  std::vector<std::string> names;
  UniqueFd fd(::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return names;
  // The listing takes the descriptor over only once it is made.
  const std::unique_ptr<DIR, ListingCloser> listing(::fdopendir(fd.get()));
  if (!listing) return names;
  static_cast<void>(fd.Release());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

bool JobFolder::HoldsRegularFile(const std::string& name) const {
  struct stat info {};
  return ::fstatat(Fd(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

bool JobFolder::Holds(const std::string& name) const {
  struct stat info {};
  return ::fstatat(Fd(handle_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

Result<void> JobFolder::Remove(const std::string& name) const {
  if (::unlinkat(Fd(handle_), name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return Fail(Reason(errno));
}

Result<void> JobFolder::Sync() const {
  if (::fsync(Fd(handle_)) == 0) return {};
  return Fail(Reason(errno));
}

void JobFolder::RemoveLeftovers() const {
  for (const std::string& name : Names()) {
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kScratchPrefix.size());
    pid_t writer = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), writer);
    if (error != std::errc() || end == rest.data() || *end != '-' || writer <= 0) continue;
    if (::kill(writer, 0) != 0 && errno == ESRCH) static_cast<void>(Remove(name));
  }
}

}  // namespace kestrava
