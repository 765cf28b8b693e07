#include <cerrno>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "encoding/translation.h"
#include "print/port_names.h"
#include "print/port_target.h"
#include "print/sigpipe_posix.h"
#include "print/terminal_posix.h"

namespace kestrava {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// How a pass set up the device it holds, so that it can give it back as it found it.
struct DeviceSetup {
  bool fifo = false;
  bool exclusive_terminal = false;
  bool settings_changed = false;
  termios saved{};
};

class FileDescriptorTarget final : public PortTarget {
 public:
  FileDescriptorTarget(int fd, bool character_device, const DeviceSetup& setup)
      : fd_(fd), character_device_(character_device), setup_(setup) {
    if (setup_.exclusive_terminal || setup_.settings_changed) {
      RememberTerminal(fd_, setup_.saved, setup_.settings_changed, setup_.exclusive_terminal);
    }
  }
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
        reason_ = errno == EPIPE && setup_.fifo ? Translated(kReaderGone) : SystemReason(errno);
        return false;
      }
      // A short write is not a failure: a device may take a line in several pieces.
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool Release() override {
    if (fd_ < 0) return true;
    bool taken = true;
    if (setup_.fifo) taken = WaitUntilReaderTookAll();
    // The settings come back only once the last byte has left at the old ones.
    if (setup_.settings_changed) tcsetattr(fd_, TCSADRAIN, &setup_.saved);
    if (setup_.exclusive_terminal) ::ioctl(fd_, TIOCNXCL);
    if (setup_.exclusive_terminal || setup_.settings_changed) ForgetTerminal();
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    const int result = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (!taken) return false;
    if (result == 0 || error == EINTR) return true;
    reason_ = SystemReason(error);
    return false;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  static constexpr const char* kReaderGone =
      ToTranslate("the reader went away before taking every byte");

  // A pipe takes bytes before anyone has read them; they count as printed only once a reader
  // has taken them all, as a printer takes its line.
  bool WaitUntilReaderTookAll() {
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued == 0) return true;
      // Asked for no event, poll still says when the last reader has closed its end.
      pollfd watch{fd_, 0, 0};
      if (::poll(&watch, 1, 20) > 0 && (watch.revents & POLLERR) != 0) {
        reason_ = Translated(kReaderGone);
        return false;
      }
    }
  }

  int fd_;
  bool character_device_;
  DeviceSetup setup_;
  SigpipeBlock sigpipe_;
  std::string reason_;
};

// A terminal in its default mode would turn CR into CR LF and eat control bytes; the printer must
// get every byte exactly as written.
bool MakeRaw(int fd, DeviceSetup& setup) {
  if (tcgetattr(fd, &setup.saved) != 0) return false;
  termios mode = setup.saved;
  cfmakeraw(&mode);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  setup.settings_changed = true;
  return true;
}

// Whether `path` is a pipe: opened for reading too, the pass would be its own reader and keep
// the receipt from whoever reads the other end.
bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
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

  DeviceSetup setup;
  setup.fifo = IsFifo(port.path);
  // O_NONBLOCK only for the open, so a serial line without carrier cannot hang it; writes block.
  // A pipe is opened write-only and waits for its reader, as a pass waits for a printer.
  int flags =
      setup.fifo ? O_WRONLY | O_NOCTTY | O_CLOEXEC : O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  if (!port.device_only && !setup.fifo) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(port.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A terminal another pass holds refuses every other opener but root with EBUSY.
    opened.failure.reason = errno == EBUSY
                                ? Translated("the device is in use by another pass or program")
                                : SystemReason(errno);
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
  if (IsPrinterDevice(info)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      opened.failure.reason = errno == EWOULDBLOCK
                                  ? Translated("the device is in use by another pass")
                                  : SystemReason(errno);
      ::close(fd);
      return opened;
    }
    setup.exclusive_terminal = isatty(fd) && ::ioctl(fd, TIOCEXCL) == 0;
  }
  if (isatty(fd) && !MakeRaw(fd, setup)) {
    opened.failure.reason = SystemReason(errno);
    if (setup.exclusive_terminal) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return opened;
  }
  opened.target = std::make_unique<FileDescriptorTarget>(fd, S_ISCHR(info.st_mode), setup);
  return opened;
}

}  // namespace kestrava
