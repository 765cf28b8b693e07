#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// Where a port name leads on this platform.
struct PortPath {
  std::string path;
  // A Windows device name that stands for a device here: opened only if the device exists, so a
  // missing printer never leaves a plain file behind in its place.
  bool mapped = false;
};

// Maps the Windows device names (LPT1-9, PRN, COM1-9, NUL, in any case) to this platform's
// devices; every other name is a path, exactly as typed.
PortPath ResolvePortName(std::string_view name);

// The kinds of device that Windows names LPTn and COMn.
enum class NumberedKind { kParallel, kSerial };

// Returns the Windows name (LPT1, COM3) that ResolvePortName leads to the device numbered
// `number` of that kind (/dev/lp0, /dev/ttyS2), or nothing when no such name leads there.
std::optional<std::string> WindowsNameOf(NumberedKind kind, int number);

// Returns where a file opened at `path` would really be: the absolute path with every link on
// the way followed, the last one too, even when what it points to does not exist.
std::string FollowLinks(const std::string& path);

// Tells whether a missing file may be made at `path` once its links are followed: anywhere but
// the device folder, where only the kernel makes things (its /dev/shm is a folder for files).
[[nodiscard]] bool MayCreateFileAt(const std::string& path);

// What a local port name leads to here. The pass and --status both decide from it, so that what
// --status answers is what the pass then does.
struct LocalPort {
  enum class Kind {
    kMissing,  // nothing there: created as a file when `may_create`, else no such device
    kFile,     // a plain file, emptied by a pass
    kFifo,     // a pipe, whose reader stands in for the printer
    kDevice,   // a device, or anything else only the kernel makes
    kFolder,
    kUnknown,  // the path could not be looked at: `error` says why
  };
  std::string where;  // how messages name it: "LPT1 (/dev/lp0)", or the name as typed
  std::string path;   // what a pass opens
  Kind kind = Kind::kMissing;
  int error = 0;
  bool may_create = false;
  struct stat info {};
};

// Returns why a missing file could not be made at `path`, as the system would say it (ENOENT,
// ENOTDIR), or 0: both the folder as typed (where "gone/.." fails as the system fails it) and the
// folder its links lead to must be there.
int MissingFolderError(const std::string& path);

// Looks at what a local port name leads to, following links, without opening it.
LocalPort LookAtLocalPort(std::string_view name);

// Returns the name of the lock that keeps a second pass off the pipe `info` describes: a name in
// the abstract socket namespace, made of the pipe's identity. A pipe cannot be locked itself
// before its reader comes, since opening it waits for one (or would be taken for one).
std::string PipeLockName(const struct stat& info);

// Returns the flags a pass opens `port` with: write-only, since nothing is ever read from it;
// creating it only where that is allowed, emptying a plain file; not waiting for a carrier on a
// device, but waiting for a pipe's reader as for a printer.
int PassOpenFlags(const LocalPort& port);

}  // namespace kestrava
