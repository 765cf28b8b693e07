/*
 * Keeps the job folder on Windows by path, joining the folder's path with each UTF-8 name made
 * wide. A new file starts under a scratch name from Create, is filled by Append, and is flushed
 * and then moved to its real name by Name; dropped before that, it is deleted by Close. Both Name
 * and Close go back to the JobFolder for its path, so the folder must outlive its files and stay
 * where it is in memory.
 */
#include <windows.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <system_error>

#include "encoding/wide_win32.h"
#include "i18n/translation.h"
#include "listener/job_folder.h"
#include "system/system_reason_win32.h"
#include "system/unique_handle_win32.h"

namespace kestrava {
namespace {

// A search handle has to be closed by FindClose, not by CloseHandle as a file's is.
struct SearchCloser {
  void operator()(HANDLE search) const { FindClose(search); }
};

namespace fs = std::filesystem;

// Windows has no files without names: a new file has one of these meanwhile, with the number of
// the process that writes it, so that a listener that starts can tell a dead one's leftovers.
constexpr std::wstring_view kScratchPrefix = L".job-scratch-";

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Reason(DWORD error) { return SystemReason(error); }

std::string Shown(const fs::path& path) { return FromWide(path.native(), CP_UTF8); }

std::wstring Wide(const std::string& name) { return ToWide(name, CP_UTF8); }

}  // namespace

void FolderFile::Close() {
  // The handle goes first, so that the deletion after it takes effect at once instead of waiting
  // for the last handle to close.
  if (handle_ != kNone) CloseHandle(Handle(handle_));
  // A new file given no name goes with it.
  if (!scratch_.empty() && folder_) DeleteFileW((folder_->path_ / Wide(scratch_)).c_str());
  handle_ = kNone;
  scratch_.clear();
}

Result<void> FolderFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so a job goes out in pieces of at most 1 MiB: one of 2.5 MiB
    // takes two full pieces and a half one.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), bytes.data(), piece, &written, nullptr)) {
      return Fail(Reason(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

Result<void, NamingFailure> FolderFile::Name(const std::string& name) {
  // Flushed before the move, so that the real name never stands for bytes that are not on disk
  // yet.
  if (!FlushFileBuffers(Handle(handle_))) {
    return Unexpected{NamingFailure{false, Reason(GetLastError())}};
  }
  // Without MOVEFILE_REPLACE_EXISTING a name that exists, a link included, is never replaced.
  const fs::path from = folder_->path_ / Wide(scratch_);
  const fs::path to = folder_->path_ / Wide(name);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    // A taken name makes JobStore::Name go on to a higher number, while any other error ends its
    // search, so the two must be told apart here.
    return Unexpected{
        NamingFailure{error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS, Reason(error)}};
  }
  // The scratch name went with the move, so Close has none left to delete.
  scratch_.clear();
  return {};
}

Result<std::size_t> FolderFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
  OVERLAPPED at{};
  // The offset travels in two halves: 0x100000010 becomes 0x10 here and 1 in OffsetHigh.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(Handle(handle_), buffer, static_cast<DWORD>(size), &got, &at)) return got;
  const DWORD error = GetLastError();
  // A read at a given offset past the last byte fails with this error; turned into 0, it ends the
  // loop of ReadAll as a plain end of file.
  if (error == ERROR_HANDLE_EOF) return std::size_t{0};
  return Fail(Reason(error));
}

bool FolderFile::TryHold() {
  // A lock far past any job's end: it keeps other listeners off without barring reads.
  OVERLAPPED at{};
  at.OffsetHigh = 0x7FFFFFFF;
  // Locks the single byte at 0x7FFFFFFF00000000, and gives up at once instead of waiting when
  // another handle has it.
  return LockFileEx(Handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at);
}

Result<JobFolder> JobFolder::Open(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    return Fail(Translated("cannot make the folder {1}: {2}", Shown(path), ec.message()));
  }
  if (!fs::is_directory(path, ec)) {
    return Fail(
        Translated("cannot make the folder {1}: {2}", Shown(path), Reason(ERROR_DIRECTORY)));
  }
  // The 0 only fills the place of a handle: the calls here go by path, and nothing closes it.
  return JobFolder(path, 0);
}

JobFolder::~JobFolder() = default;

Result<FolderFile> JobFolder::Create() const {
  // Counts across threads, so that files open at the same time differ in name: the first of
  // process 4120 is ".job-scratch-4120-0", the next ends in "-1".
  static std::atomic<unsigned> made{0};
  const std::wstring scratch = std::wstring(kScratchPrefix) +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(made.fetch_add(1));
  // Shared for deleting, so that the open file can be renamed to its name.
  const HANDLE file = CreateFileW((path_ / scratch).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(Reason(GetLastError()));
  return FolderFile(reinterpret_cast<std::intptr_t>(file), this, FromWide(scratch, CP_UTF8));
}

Result<FolderFile> JobFolder::OpenStored(const std::string& name) const {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which then is no plain file.
  const HANDLE file =
      CreateFileW((path_ / Wide(name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(Reason(GetLastError()));
  // Owned before it is checked, so that a refusal below closes the handle too. Its scratch name is
  // empty, so closing never deletes a stored file.
  FolderFile stored(reinterpret_cast<std::intptr_t>(file), this, {});
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return Fail(Reason(ERROR_INVALID_PARAMETER));
  }
  return stored;
}

std::vector<std::string> JobFolder::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE first = FindFirstFileW((path_ / L"*").c_str(), &found);
  // A folder that cannot be listed gives the same empty list as one without files.
  if (first == INVALID_HANDLE_VALUE) return names;
  const std::unique_ptr<void, SearchCloser> search(first);
  // The search opens with its first entry already found, so that one is looked at before the next
  // is asked for.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(FromWide(name, CP_UTF8));
  } while (FindNextFileW(search.get(), &found));
  return names;
}

bool JobFolder::HoldsRegularFile(const std::string& name) const {
  const DWORD attributes = GetFileAttributesW((path_ / Wide(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Leans towards yes: a name whose attributes cannot be read, as when access is denied, counts as
// there, and JobStore::Name then skips its number.
bool JobFolder::Holds(const std::string& name) const {
  return GetFileAttributesW((path_ / Wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES ||
         (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND);
}

Result<void> JobFolder::Remove(const std::string& name) const {
  if (DeleteFileW((path_ / Wide(name)).c_str())) return {};
  const DWORD error = GetLastError();
  // Only a missing file passes as removed; a missing folder on the way to it is still a failure.
  if (error == ERROR_FILE_NOT_FOUND) return {};
  return Fail(Reason(error));
}

// Windows writes a name through with the move that gives it (MOVEFILE_WRITE_THROUGH).
Result<void> JobFolder::Sync() const { return {}; }

void JobFolder::RemoveLeftovers() const {
  for (const std::string& name : Names()) {
    const std::wstring wide = Wide(name);
    if (!wide.starts_with(kScratchPrefix)) continue;
    // The prefix is plain ASCII, so its length in wide characters is also its length in UTF-8
    // bytes. ".job-scratch-4120-0" leaves "4120-0", from which 4120 is read.
    const std::string rest = name.substr(kScratchPrefix.size());
    DWORD writer = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), writer);
    // When digits run to the end of the name, `end` points at the string's closing null, which is
    // not '-', so such a name is left alone.
    if (error != std::errc() || end == rest.data() || *end != '-') continue;
    const UniqueHandle running(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, writer));
    if (running) continue;
    // This error means that no process has that number. Any other, such as denied access, may come
    // from a live listener, so its file stays.
    if (GetLastError() == ERROR_INVALID_PARAMETER) static_cast<void>(Remove(name));
  }
}

}  // namespace kestrava
