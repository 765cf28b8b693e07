#include <fcntl.h>
#include <linux/lp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "device/in_use.h"
#include "device/local_port_posix.h"
#include "i18n/translation.h"
#include "status/device_status.h"
#include "status/port_status_posix.h"
#include "system/unique_fd_posix.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// The device numbers of the kernel's printer drivers: the parallel port's lp and the USB
// printer class's usblp, whose status bytes read differently.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbPrinterMajor = 180;

std::string Reason(int error) { return std::strerror(error); }

// Tells whether the effective user may do what `mode` asks of `path`, as an open would judge.
int AccessError(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// A file that does not exist yet: it can be printed into when the folder it would be made in,
// after every link, exists and may be written. Nothing is created.
PortStatus AskNewFile(const LocalPort& port) {
  if (!port.may_create) return {PortState::kUnreachable, port.where + ": " + Reason(ENOENT)};
  const fs::path folder = fs::path(FollowLinks(port.path)).parent_path();
  if (MissingFolderError(port.path) != 0) {
    return {PortState::kUnreachable,
            Translated("{1}: no such folder {2}", port.where, folder.string())};
  }
  if (const int error = AccessError(folder.string(), W_OK | X_OK)) {
    return {PortState::kUnreachable, port.where + ": " + Reason(error)};
  }
  return {PortState::kReady,
          Translated("{1} does not exist; a pass would create it as a file", port.where)};
}

// Tells whether a pass holds the pipe `info` describes, from the kernel's list of bound sockets:
// opening a pipe to ask would wake its waiting reader, or be taken for one.
bool HeldByAPass(const struct stat& info) {
  const std::string wanted = " @" + PipeLockName(info);
  std::ifstream sockets("/proc/net/unix");
  for (std::string line; std::getline(sockets, line);) {
    if (line.ends_with(wanted)) return true;
  }
  return false;
}

// A terminal tells only its modem lines: a printer that drops DSR is off line.
PortStatus AskTerminal(int fd, const std::string& where) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) {
    return {PortState::kReady,
            Translated("{1} opens, but a terminal without modem lines cannot tell its printer's "
                       "state",
                       where)};
  }
  if (!(lines & TIOCM_DSR)) {
    return {PortState::kOffline, Translated("{1}: the printer drops DSR", where)};
  }
  return {PortState::kReady, Translated("{1}: the printer holds DSR up", where)};
}

PortStatus AskDevice(const LocalPort& port) {
  const std::string& where = port.where;
  // Opened as a pass opens it, for writing, without waiting for a carrier; never written.
  const UniqueFd fd(::open(port.path.c_str(), PassOpenFlags(port)));
  if (!fd) {
    if (errno == EBUSY) {
      return {PortState::kBusy, where + ": " + InUseReason(PortHolder::kPassOrProgram)};
    }
    return {PortState::kUnreachable, where + ": " + Reason(errno)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {PortState::kUnreachable, where + ": " + Reason(errno)};
  // A pass holds its lock for the whole receipt; asking never waits for it.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return {PortState::kBusy, where + ": " + InUseReason(PortHolder::kPass)};
  }
  if (isatty(fd.get())) return AskTerminal(fd.get(), where);
  int lines = 0;
  if (S_ISCHR(info.st_mode) &&
      (major(info.st_rdev) == kParallelPrinterMajor || major(info.st_rdev) == kUsbPrinterMajor) &&
      ::ioctl(fd.get(), LPGETSTATUS, &lines) == 0) {
    PortStatus status = major(info.st_rdev) == kUsbPrinterMajor
                            ? StatusOfUsbPrinter(static_cast<std::uint8_t>(lines))
                            : StatusOfPrinterLines(static_cast<std::uint8_t>(lines));
    status.detail = where + ": " + status.detail;
    return status;
  }
  return {PortState::kReady, Translated("{1} opens, but cannot tell its printer's state", where)};
}

std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Returns the value of a field of an IEEE 1284 device ID ("MFG:EPSON;MDL:TM-T20;…").
std::string DeviceIdField(const std::string& id, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const std::string wanted = std::string(key) + ":";
    for (std::size_t at = 0; at < id.size();) {
      const std::size_t end = std::min(id.find(';', at), id.size());
      if (id.compare(at, wanted.size(), wanted) == 0) {
        return id.substr(at + wanted.size(), end - at - wanted.size());
      }
      at = end + 1;
    }
  }
  return {};
}

// Returns the USB product name of the device a tty or printer sits on, looking up from its
// interface to the device.
std::string UsbProduct(const fs::path& device) {
  std::error_code ec;
  fs::path at = fs::canonical(device, ec);
  for (int up = 0; !ec && up < 4 && !at.empty(); ++up, at = at.parent_path()) {
    if (fs::exists(at / "product", ec)) return ReadLine(at / "product");
  }
  return {};
}

// The character devices under `folder` named `prefix` and a number, in their numbers' order. A
// number too large for an int names no device this tool knows.
std::vector<std::pair<int, std::string>> Numbered(const fs::path& folder, std::string_view prefix) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix) || !entry.is_character_file(ec)) continue;
    const std::string_view digits = std::string_view(file).substr(prefix.size());
    const char* end = digits.data() + digits.size();
    int number = 0;
    // Digits alone: from_chars would also take a minus sign.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') continue;
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error == std::errc() && stop == end) found.emplace_back(number, file);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<PortListing> ListDevicesUnder(const fs::path& root) {
  std::vector<PortListing> ports;
  const fs::path dev = root / "dev";
  const fs::path sys = root / "sys/class";
  std::error_code ec;
  for (const auto& [number, file] : Numbered(dev, "lp")) {
    const std::string path = "/dev/" + file;
    ports.push_back({WindowsNameOf(NumberedKind::kParallel, number).value_or(path),
                     Translated("parallel port {1}", path)});
  }
  for (const auto& [number, file] : Numbered(dev / "usb", "lp")) {
    const std::string id = ReadLine(sys / "usbmisc" / file / "device/ieee1284_id");
    const std::string maker = DeviceIdField(id, {"MFG", "MANUFACTURER"});
    const std::string model = DeviceIdField(id, {"MDL", "MODEL"});
    std::string made = maker;
    if (!maker.empty() && !model.empty()) made += ' ';
    made += model;
    const std::string description =
        made.empty() ? Translated("USB printer") : Translated("USB printer {1}", made);
    ports.push_back({"/dev/usb/" + file, description});
  }
  for (const auto& [number, file] : Numbered(dev, "ttyS")) {
    // Every kernel makes ttyS0 to ttyS3; a port is there only when a UART answered at it.
    const std::string type = ReadLine(sys / "tty" / file / "type");
    if (type.empty() || type == "0") continue;
    const std::string path = "/dev/" + file;
    ports.push_back({WindowsNameOf(NumberedKind::kSerial, number).value_or(path),
                     Translated("serial port {1}", path)});
  }
  for (const char* kind : {"ttyUSB", "ttyACM"}) {
    for (const auto& [number, file] : Numbered(dev, kind)) {
      const std::string product = UsbProduct(sys / "tty" / file / "device");
      ports.push_back({"/dev/" + file, product.empty()
                                           ? Translated("USB serial adapter")
                                           : Translated("USB serial adapter {1}", product)});
    }
  }
  return ports;
}

namespace platform {

PortStatus AskDeviceStatus(std::string_view name) {
  const LocalPort port = LookAtLocalPort(name);
  const std::string& where = port.where;
  switch (port.kind) {
    case LocalPort::Kind::kUnknown:
      return {PortState::kUnreachable, where + ": " + Reason(port.error)};
    case LocalPort::Kind::kMissing:
      return AskNewFile(port);
    case LocalPort::Kind::kFolder:
      return {PortState::kUnreachable, where + ": " + Reason(EISDIR)};
    case LocalPort::Kind::kFile:
      if (const int error = AccessError(port.path, W_OK)) {
        return {PortState::kUnreachable, where + ": " + Reason(error)};
      }
      return {PortState::kReady,
              Translated("{1} is a file that can be written; a pass would empty it", where)};
    case LocalPort::Kind::kFifo:
      if (const int error = AccessError(port.path, W_OK)) {
        return {PortState::kUnreachable, where + ": " + Reason(error)};
      }
      if (HeldByAPass(port.info)) {
        return {PortState::kBusy, where + ": " + InUseReason(PortHolder::kPassOnPipe)};
      }
      return {PortState::kReady, Translated("{1} is a pipe; a pass waits for its reader", where)};
    case LocalPort::Kind::kDevice:
      break;
  }
  return AskDevice(port);
}

std::vector<PortListing> ListDevices() { return ListDevicesUnder("/"); }

}  // namespace platform
}  // namespace kestrava
