#include <fcntl.h>
#include <linux/lp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "encoding/translation.h"
#include "print/port_names.h"
#include "print/port_status.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

std::string Where(std::string_view name, const std::string& path) {
  return path == name ? path : std::string(name) + " (" + path + ")";
}

// A file path: it can be printed into when the file, or else its folder, may be written. Nothing
// is opened, so nothing is created or emptied.
PortStatus AskFile(const std::string& where, const std::string& path, bool exists) {
  if (exists) {
    if (::access(path.c_str(), W_OK) == 0) {
      return {PortState::kReady, where + " is a file that can be written; a pass would empty it"};
    }
    return {PortState::kUnreachable, where + ": " + std::strerror(errno)};
  }
  const fs::path parent = fs::path(path).has_parent_path() ? fs::path(path).parent_path() : ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    return {PortState::kUnreachable, where + ": no such folder " + parent.string()};
  }
  if (::access(parent.c_str(), W_OK) != 0) {
    return {PortState::kUnreachable, where + ": " + std::strerror(errno)};
  }
  return {PortState::kReady, where + " does not exist; a pass would create it as a file"};
}

// A terminal tells only its modem lines: a printer that drops DSR is off line.
PortStatus AskTerminal(int fd, const std::string& where) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) {
    return {PortState::kReady,
            where + " opens, but a terminal without modem lines cannot tell its printer's state"};
  }
  if (!(lines & TIOCM_DSR)) return {PortState::kOffline, where + ": the printer drops DSR"};
  return {PortState::kReady, where + ": the printer holds DSR up"};
}

PortStatus AskDevice(const std::string& where, const std::string& path) {
  // Opened only to ask: for reading, without waiting for a carrier, and never written.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) {
      return {PortState::kBusy, where + ": the device is in use by another pass or program"};
    }
    return {PortState::kUnreachable, where + ": " + std::strerror(errno)};
  }
  PortStatus status;
  // A pass holds its lock for the whole receipt; asking never waits for it.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    status = {PortState::kBusy, where + ": the device is in use by another pass"};
  } else if (isatty(fd)) {
    status = AskTerminal(fd, where);
  } else if (int lines = 0; ::ioctl(fd, LPGETSTATUS, &lines) == 0) {
    status = StatusOfPrinterLines(static_cast<std::uint8_t>(lines));
    status.detail = where + ": " + status.detail;
  } else {
    status = {PortState::kReady, where + " opens, but cannot tell its printer's state"};
  }
  ::close(fd);
  return status;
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

// The devices under /dev whose names match, in their numbers' order.
std::vector<std::pair<int, std::string>> Numbered(const fs::path& folder, const std::regex& name) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, match, name)) found.emplace_back(std::stoi(match[1]), file);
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
  for (const auto& [number, file] : Numbered(dev, std::regex("lp([0-9]+)"))) {
    const std::string path = "/dev/" + file;
    // The names LPT1 to LPT9 stand for /dev/lp0 to /dev/lp8.
    ports.push_back({number < 9 ? "LPT" + std::to_string(number + 1) : path,
                     Translated("parallel port {1}", path)});
  }
  for (const auto& [number, file] : Numbered(dev / "usb", std::regex("lp([0-9]+)"))) {
    const std::string id = ReadLine(sys / "usbmisc" / file / "device/ieee1284_id");
    const std::string maker = DeviceIdField(id, {"MFG", "MANUFACTURER"});
    const std::string model = DeviceIdField(id, {"MDL", "MODEL"});
    const std::string made = maker + (maker.empty() || model.empty() ? "" : " ") + model;
    const std::string description =
        made.empty() ? Translated("USB printer") : Translated("USB printer {1}", made);
    ports.push_back({"/dev/usb/" + file, description});
  }
  for (const auto& [number, file] : Numbered(dev, std::regex("ttyS([0-9]+)"))) {
    // Every kernel makes ttyS0 to ttyS3; a port is there only when a UART answered at it.
    const std::string type = ReadLine(sys / "tty" / file / "type");
    if (type.empty() || type == "0") continue;
    const std::string path = "/dev/" + file;
    ports.push_back({number < 9 ? "COM" + std::to_string(number + 1) : path,
                     Translated("serial port {1}", path)});
  }
  for (const char* kind : {"ttyUSB", "ttyACM"}) {
    for (const auto& [number, file] : Numbered(dev, std::regex(std::string(kind) + "([0-9]+)"))) {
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
  const PortPath port = ResolvePortName(name);
  const std::string where = Where(name, port.path);
  struct stat info {};
  if (::stat(port.path.c_str(), &info) != 0) {
    if (errno != ENOENT || port.device_only) {
      return {PortState::kUnreachable, where + ": " + std::strerror(errno)};
    }
    return AskFile(where, port.path, false);
  }
  if (S_ISDIR(info.st_mode)) return {PortState::kUnreachable, where + ": " + std::strerror(EISDIR)};
  if (S_ISREG(info.st_mode)) return AskFile(where, port.path, true);
  if (S_ISFIFO(info.st_mode)) {
    return {PortState::kReady, where + " is a pipe; a pass waits for its reader"};
  }
  return AskDevice(where, port.path);
}

std::vector<PortListing> ListDevices() { return ListDevicesUnder("/"); }

}  // namespace platform
}  // namespace kestrava
