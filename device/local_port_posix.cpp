/*
 * Turns a port name into what a pass needs before it opens anything: a path, the kind of thing
 * found there and the open flags. LookAtLocalPort maps the name through ResolvePortName, decides
 * through FollowLinks whether a file may be created, then sorts the result by stat; PassOpenFlags
 * works from the LocalPort it returns. Nothing is opened or kept between calls, so an answer
 * describes the file system only at the moment of the look.
 */
#include "device/local_port_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "system/names.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Windows numbers its ports from 1 to 9, Linux its devices from 0.
struct NumberedNames {
  std::string_view windows;  // LPT, COM
  std::string_view device;   // the device's path but its number
};
constexpr NumberedNames kParallelNames{"LPT", "/dev/lp"};
constexpr NumberedNames kSerialNames{"COM", "/dev/ttyS"};
constexpr int kLastWindowsNumber = 9;

const NumberedNames& NamesOf(NumberedKind kind) {
  return kind == NumberedKind::kParallel ? kParallelNames : kSerialNames;
}

// A name such as LPT3 or COM9: the prefix, then one digit from 1 to 9.
std::optional<PortPath> NumberedDevice(std::string_view name, const NumberedNames& names) {
  const std::string_view prefix = names.windows;
  if (name.size() != prefix.size() + 1 ||
      !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix))
    return std::nullopt;
  const char digit = name.back();
  if (digit < '1' || digit > '0' + kLastWindowsNumber) return std::nullopt;
  // The digit shifts down by one, since Windows counts from 1 and Linux from 0: LPT3 gives
  // /dev/lp2, COM1 gives /dev/ttyS0.
  return PortPath{std::string(names.device) + std::to_string(digit - '1'), true};
}

// The kernel's limit on links followed in one lookup.
constexpr int kMostLinks = 40;

std::string Where(std::string_view name, const std::string& path) {
  if (path == name) return std::string(name);
  return std::string(name) + " (" + path + ")";
}

}  // namespace

PortPath ResolvePortName(std::string_view name) {
  for (const NumberedNames* names : {&kParallelNames, &kSerialNames}) {
    if (std::optional<PortPath> device = NumberedDevice(name, *names)) return *std::move(device);
  }
  if (EqualsIgnoringCase(name, "PRN")) return {"/dev/lp0", true};
  if (EqualsIgnoringCase(name, "NUL")) return {"/dev/null", true};
  return {std::string(name), false};
}

std::optional<std::string> WindowsNameOf(NumberedKind kind, int number) {
  // Number 8 is the last with a name, COM9 or LPT9; 9 would give COM10, which ResolvePortName
  // takes for a plain path.
  if (number < 0 || number >= kLastWindowsNumber) return std::nullopt;
  return std::string(NamesOf(kind).windows) + std::to_string(number + 1);
}

// The folders are resolved by the library, the last name by hand, one link a turn, so a link to
// nothing still yields the path it points to. If /tmp is a real folder and /tmp/a links to a
// missing b, the result is /tmp/b.
std::string FollowLinks(const std::string& path) {
  std::error_code ec;
  fs::path at = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    // The folders on the way are followed as far as they exist, links among them.
    const fs::path folder = fs::weakly_canonical(at.parent_path(), ec);
    if (ec) return at.lexically_normal().string();
    at = folder / at.filename();
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    // A relative target counts from the folder that holds the link, not from the working
    // directory.
    at = target.is_absolute() ? target : folder / target;
  }
  return at.lexically_normal().string();
}

bool MayCreateFileAt(const std::string& path) {
  const std::string real = FollowLinks(path);
  // The closing slash matters: /dev/lp7 matches, while /development/out does not.
  const bool in_device_folder = real.starts_with("/dev/");
  const bool in_shared_memory = real.starts_with("/dev/shm/");
  return !in_device_folder || in_shared_memory;
}

int MissingFolderError(const std::string& path) {
  // The typed path goes first, so its error wins when both folders are missing.
  for (const std::string& file : {path, FollowLinks(path)}) {
    const std::size_t cut = file.rfind('/');
    // With no slash the folder is the working directory; "/out" gives "/", and "/tmp/out" gives
    // "/tmp".
    const std::string folder = cut == std::string::npos ? std::string(".")
                               : cut == 0               ? std::string("/")
                                                        : file.substr(0, cut);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  }
  return 0;
}

LocalPort LookAtLocalPort(std::string_view name) {
  const PortPath mapped = ResolvePortName(name);
  LocalPort port;
  port.path = mapped.path;
  port.where = Where(name, mapped.path);
  // A mapped name may never create, so LPT1 without a printer fails to open instead of leaving a
  // file at /dev/lp0.
  port.may_create = !mapped.mapped && MayCreateFileAt(mapped.path);
  if (::stat(port.path.c_str(), &port.info) != 0) {
    port.error = errno;
    // Only ENOENT means nothing is there. Another error, such as EACCES on a folder, leaves the
    // kind unknown, and the caller reports `error`.
    port.kind = port.error == ENOENT ? LocalPort::Kind::kMissing : LocalPort::Kind::kUnknown;
    return port;
  }
  if (S_ISREG(port.info.st_mode)) {
    port.kind = LocalPort::Kind::kFile;
  } else if (S_ISFIFO(port.info.st_mode)) {
    port.kind = LocalPort::Kind::kFifo;
  } else if (S_ISDIR(port.info.st_mode)) {
    port.kind = LocalPort::Kind::kFolder;
  } else {
    port.kind = LocalPort::Kind::kDevice;
  }
  return port;
}

// Device and inode numbers identify the pipe itself, so two paths or links to one pipe give the
// same lock name.
std::string PipeLockName(const struct stat& info) {
  return "kestrava-pipe-" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

int PassOpenFlags(const LocalPort& port) {
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  switch (port.kind) {
    case LocalPort::Kind::kFifo:
      // Without O_NONBLOCK a pipe's open waits for its reader, as a pass waits for a printer.
      return flags;
    case LocalPort::Kind::kMissing:
      // Without may_create the open carries no O_CREAT, so it fails with ENOENT if the device is
      // still absent.
      if (port.may_create) flags |= O_CREAT;
      [[fallthrough]];
    case LocalPort::Kind::kFile:
      flags |= O_TRUNC;
      break;
    case LocalPort::Kind::kDevice:
    case LocalPort::Kind::kFolder:
    case LocalPort::Kind::kUnknown:
      break;
  }
  // Only for the open, so a serial line without carrier cannot hang it; writes block.
  return flags | O_NONBLOCK;
}

}  // namespace kestrava
