#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "device/in_use.h"
#include "device/local_port_posix.h"
#include "device/local_target.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "system/names.h"
#include "system/sigpipe_posix.h"
#include "system/unique_fd_posix.h"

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
  FileDescriptorTarget(UniqueFd fd, UniqueFd pipe_lock, bool character_device,
                       const DeviceSetup& setup)
      : fd_(std::move(fd)),
        pipe_lock_(std::move(pipe_lock)),
        character_device_(character_device),
        setup_(setup) {}
  FileDescriptorTarget(const FileDescriptorTarget&) = delete;
  FileDescriptorTarget& operator=(const FileDescriptorTarget&) = delete;
  ~FileDescriptorTarget() override { static_cast<void>(Abandon()); }

  bool IsCharacterDevice() const override { return character_device_; }

  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    // Only a pipe raises SIGPIPE; a device's write costs no signal calls.
    std::optional<SigpipeBlock> sigpipe;
    if (setup_.fifo) sigpipe.emplace();
    while (!bytes.empty()) {
      // Checked before every write: a signal that cut a write short leaves nothing pending that
      // would interrupt the next one.
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE && sigpipe) sigpipe->NoteBrokenPipe();
        return Fail(errno == EPIPE && setup_.fifo ? Translated(kReaderGone) : SystemReason(errno));
      }
      // A short write is not a failure: a device may take a line in several pieces.
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
  }

  Result<void> Release() override {
    if (!fd_) return {};
    Result<void> taken = setup_.fifo ? WaitUntilReaderTookAll() : Result<void>();
    // The settings come back only once the last byte has left at the old ones.
    while (taken && setup_.settings_changed &&
           tcsetattr(fd_.get(), TCSADRAIN, &setup_.saved) != 0 && errno == EINTR) {
      if (PassInterrupted()) taken = Fail(InterruptedWhilePrinting());
    }
    if (!taken) {
      static_cast<void>(Abandon());
      return taken;
    }
    GiveBackTerminal();
    if (const int error = fd_.Close()) return Fail(SystemReason(error));
    return {};
  }

  Result<void> Abandon() override {
    if (!fd_) return {};
    // Bytes still queued would otherwise go on printing after the pass has said it stopped.
    if (setup_.settings_changed || setup_.exclusive_terminal) tcflush(fd_.get(), TCOFLUSH);
    if (setup_.settings_changed) tcsetattr(fd_.get(), TCSANOW, &setup_.saved);
    GiveBackTerminal();
    static_cast<void>(fd_.Close());
    return {};
  }

 private:
  static constexpr const char* kReaderGone =
      ToTranslate("the reader went away before taking every byte");

  void GiveBackTerminal() {
    if (setup_.exclusive_terminal) ::ioctl(fd_.get(), TIOCNXCL);
    setup_.exclusive_terminal = false;
    setup_.settings_changed = false;
  }

  // A pipe takes bytes before anyone has read them; they count as printed only once a reader
  // has taken them all, as a printer takes its line.
  Result<void> WaitUntilReaderTookAll() {
    for (;;) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      int queued = 0;
      if (::ioctl(fd_.get(), FIONREAD, &queued) != 0 || queued == 0) return {};
      // Asked for no event, poll still says when the last reader has closed its end.
      pollfd watch{fd_.get(), 0, 0};
      if (::poll(&watch, 1, 20) > 0 && (watch.revents & POLLERR) != 0) {
        return Fail(Translated(kReaderGone));
      }
    }
  }

  UniqueFd fd_;
  // Held for as long as the target: a pipe's lock goes with it.
  UniqueFd pipe_lock_;
  bool character_device_;
  DeviceSetup setup_;
};

// A terminal in its default mode would turn CR into CR LF and eat control bytes; the printer must
// get every byte exactly as written.
[[nodiscard]] bool MakeRaw(int fd, DeviceSetup& setup) {
  if (tcgetattr(fd, &setup.saved) != 0) return false;
  termios mode = setup.saved;
  cfmakeraw(&mode);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  setup.settings_changed = true;
  return true;
}

// A printer's device, as opposed to the memory devices (/dev/null and its kin), which any number
// of passes may share.
bool IsPrinterDevice(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) != 1;
}

// Takes the one-pass lock of a pipe, before its reader is waited for: a socket bound to the
// pipe's lock name, which one process at a time can hold and which goes with it, crash or not.
Result<UniqueFd> LockPipe(const struct stat& info) {
  UniqueFd lock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!lock) return Fail(SystemReason(errno));
  const std::string name = PipeLockName(info);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace: no file is made anywhere.
  name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(lock.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    return Fail(errno == EADDRINUSE ? InUseReason(PortHolder::kPassOnPipe) : SystemReason(errno));
  }
  return lock;
}

// Opens a port that is there, waiting for a pipe's reader as for a printer; a signal ends the
// wait.
Result<UniqueFd> OpenExisting(const LocalPort& port) {
  for (;;) {
    if (PassInterrupted()) return Fail(InterruptedBeforeOpening());
    UniqueFd fd(::open(port.path.c_str(), PassOpenFlags(port), 0666));
    if (fd) return fd;
    if (errno == EINTR) continue;
    // A terminal another pass holds refuses every other opener but root with EBUSY.
    return Fail(errno == EBUSY ? InUseReason(PortHolder::kPassOrProgram) : SystemReason(errno));
  }
}

// Makes the missing file a pass prints into where its links lead, and nowhere else: a link made
// meanwhile is not followed, and a file that appeared meanwhile is not made again but opened as a
// file is. Fails as the system would fail the name as typed when a folder on its way is missing.
Result<UniqueFd> CreateFile(const LocalPort& port) {
  if (const int error = MissingFolderError(port.path)) return Fail(SystemReason(error));
  const std::string where = FollowLinks(port.path);
  UniqueFd fd(::open(where.c_str(), PassOpenFlags(port) | O_EXCL | O_NOFOLLOW, 0666));
  if (fd) return fd;
  if (errno != EEXIST) return Fail(SystemReason(errno));
  const LocalPort now = LookAtLocalPort(port.path);
  if (now.kind != LocalPort::Kind::kFile) return Fail(SystemReason(EEXIST));
  fd = UniqueFd(::open(now.path.c_str(), PassOpenFlags(now), 0666));
  if (!fd) return Fail(SystemReason(errno));
  return fd;
}

// What a pass opened: the port, and a pipe's lock, held for as long as the port.
struct OpenedForPass {
  UniqueFd fd;
  UniqueFd pipe_lock;
};

// Opens the port for a pass: a pipe is taken for this pass before its reader is waited for, so
// that a second pass is refused at once rather than racing the first for the reader.
Result<OpenedForPass> OpenForPass(const LocalPort& port) {
  if (port.kind == LocalPort::Kind::kUnknown) return Fail(SystemReason(port.error));
  OpenedForPass opened;
  if (port.kind == LocalPort::Kind::kFifo) {
    Result<UniqueFd> lock = LockPipe(port.info);
    if (!lock) return Unexpected{std::move(lock.error())};
    opened.pipe_lock = std::move(lock).value();
  }
  Result<UniqueFd> fd = port.kind == LocalPort::Kind::kMissing && port.may_create
                            ? CreateFile(port)
                            : OpenExisting(port);
  if (!fd) return Unexpected{std::move(fd.error())};
  opened.fd = std::move(fd).value();
  return opened;
}

// Takes what a pass opened as its printer: blocking writes; one pass at a time on a device, since
// a second would interleave its bytes with the first's; a terminal raw.
Result<std::unique_ptr<PortTarget>> TakeDevice(OpenedForPass opened) {
  const int fd = opened.fd.get();
  struct stat info {};
  const int status_flags = fcntl(fd, F_GETFL);
  if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0 ||
      fstat(fd, &info) != 0) {
    return Fail(SystemReason(errno));
  }
  DeviceSetup setup;
  setup.fifo = S_ISFIFO(info.st_mode);
  // Passes lock a device before touching its settings; TIOCEXCL also keeps other programs from
  // opening a terminal meanwhile.
  if (IsPrinterDevice(info)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      return Fail(errno == EWOULDBLOCK ? InUseReason(PortHolder::kPass) : SystemReason(errno));
    }
    setup.exclusive_terminal = isatty(fd) && ::ioctl(fd, TIOCEXCL) == 0;
  }
  if (isatty(fd) && !MakeRaw(fd, setup)) {
    const std::string reason = SystemReason(errno);
    if (setup.exclusive_terminal) ::ioctl(fd, TIOCNXCL);
    return Fail(reason);
  }
  return std::unique_ptr<PortTarget>(std::make_unique<FileDescriptorTarget>(
      std::move(opened.fd), std::move(opened.pipe_lock), S_ISCHR(info.st_mode), setup));
}

}  // namespace

OpenedTarget OpenLocalTarget(std::string_view name) {
  const LocalPort port = LookAtLocalPort(name);
  Result<OpenedForPass> opened = OpenForPass(port);
  if (!opened) return Named(port.where, Unexpected{std::move(opened.error())});
  return Named(port.where, TakeDevice(std::move(opened).value()));
}

namespace {

// Tells whether Windows takes `name` for a device that no name maps to here: CON, AUX, CONIN$,
// CONOUT$, and COMn or LPTn with any n but the nine that stand for this machine's ports.
bool IsWindowsDeviceName(std::string_view name) {
  for (std::string_view device : {"CON", "AUX", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(name, device)) return true;
  }
  for (std::string_view prefix : {"COM", "LPT"}) {
    if (name.size() <= prefix.size() || !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix))
      continue;
    const std::string_view number = name.substr(prefix.size());
    // Written as Windows writes its port numbers: 0, or digits without a leading zero.
    if (number.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (number.size() > 1 && number.front() == '0') return false;
    return ResolvePortName(name).path == name;
  }
  return false;
}

}  // namespace

std::optional<std::string> FileInPlaceOfAWindowsDevice(std::string_view name) {
  if (!IsWindowsDeviceName(name)) return std::nullopt;
  const LocalPort port = LookAtLocalPort(name);
  if (port.kind != LocalPort::Kind::kFile) return std::nullopt;
  return FollowLinks(port.path);
}

}  // namespace kestrava
