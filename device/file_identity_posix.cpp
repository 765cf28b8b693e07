#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "device/file_identity.h"
#include "device/local_port_posix.h"
#include "port/port_address.h"

namespace kestrava {
namespace {

std::optional<FileIdentity> IdentityOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::filesystem::path NativePath(std::string_view path) { return std::string(path); }

std::optional<FileIdentity> PlainFileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> StandardInputIdentity() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> PortFileIdentity(std::string_view port_name) {
  // A printer on the network or a print queue is no file of this machine.
  const ParsedPortName parsed = ParsePortName(port_name);
  const LocalPortName* local = std::get_if<LocalPortName>(&parsed);
  if (!local) return std::nullopt;
  // Looked at as a pass opens it, so every spelling counts that reaches the file: a link, a
  // mapped name, /dev/stdin, /dev/fd/N, /proc/self/fd/N.
  const LocalPort port = LookAtLocalPort(local->name);
  if (port.kind != LocalPort::Kind::kFile) return std::nullopt;
  return IdentityOf(port.info);
}

std::string LocalPortIdentity(std::string_view name) {
  const std::string path = FollowLinks(ResolvePortName(name).path);
  // A device is itself under every node that names it; anything else is where its links lead,
  // which stays the same before and after a pass makes the file.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    return (S_ISCHR(info.st_mode) ? "char " : "block ") + std::to_string(major(info.st_rdev)) +
           ":" + std::to_string(minor(info.st_rdev));
  }
  return "path " + path;
}

}  // namespace kestrava
