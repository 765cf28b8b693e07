#include <cerrno>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "print/port_names.h"
#include "print/port_target.h"
#include "print/sigpipe_posix.h"

namespace kestrava {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

class FileDescriptorTarget final : public PortTarget {
 public:
  FileDescriptorTarget(int fd, bool character_device, bool exclusive_terminal)
      : fd_(fd), character_device_(character_device), exclusive_terminal_(exclusive_terminal) {}
  FileDescriptorTarget(const FileDescriptorTarget&) = delete;
  FileDescriptorTarget& operator=(const FileDescriptorTarget&) = delete;
  ~FileDescriptorTarget() override { Release(); }

  bool IsCharacterDevice() const override { return character_device_; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) sigpipe_.NoteBrokenPipe();
        reason_ = SystemReason(errno);
        return false;
      }
      // A short write is not a failure: a device may take a line in several pieces.
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool Release() override {
    if (fd_ < 0) return true;
    if (exclusive_terminal_) ::ioctl(fd_, TIOCNXCL);
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    const int result = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (result == 0 || error == EINTR) return true;
    reason_ = SystemReason(error);
    return false;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  int fd_;
  bool character_device_;
  bool exclusive_terminal_;
  SigpipeBlock sigpipe_;
  std::string reason_;
};

// A terminal in its default mode would turn CR into CR LF and eat control bytes; the printer must
// get every byte exactly as written.
bool MakeRaw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  cfmakeraw(&mode);
  return tcsetattr(fd, TCSANOW, &mode) == 0;
}

// A printer's device, as opposed to the memory devices (/dev/null and its kin), which any number
// of passes may share.
bool IsPrinterDevice(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) != 1;
}

std::string Where(std::string_view name, const PortPath& port) {
  if (port.path == name) return std::string(name);
  return std::string(name) + " (" + port.path + ")";
}

}  // namespace

OpenedTarget OpenLocalTarget(std::string_view name) {
  const PortPath port = ResolvePortName(name);
  OpenedTarget opened{nullptr, {Where(name, port), {}}};

  // O_NONBLOCK only for the open, so a serial line without carrier cannot hang it; writes block.
  int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  if (!port.device_only) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(port.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    opened.failure.reason = SystemReason(errno);
    return opened;
  }

  struct stat info {};
  const int status_flags = fcntl(fd, F_GETFL);
  if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0 ||
      fstat(fd, &info) != 0) {
    opened.failure.reason = SystemReason(errno);
    ::close(fd);
    return opened;
  }
  // One pass at a time on a device: a second pass would interleave its bytes with the first's.
  // Passes lock it, before touching its settings; TIOCEXCL also keeps other programs from
  // opening a terminal meanwhile.
  bool exclusive_terminal = false;
  if (IsPrinterDevice(info)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      opened.failure.reason =
          errno == EWOULDBLOCK ? "the device is in use by another pass" : SystemReason(errno);
      ::close(fd);
      return opened;
    }
    exclusive_terminal = isatty(fd) && ::ioctl(fd, TIOCEXCL) == 0;
  }
  if (isatty(fd) && !MakeRaw(fd)) {
    opened.failure.reason = SystemReason(errno);
    if (exclusive_terminal) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return opened;
  }
  opened.target =
      std::make_unique<FileDescriptorTarget>(fd, S_ISCHR(info.st_mode), exclusive_terminal);
  return opened;
}

}  // namespace kestrava
