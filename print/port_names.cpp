#include "print/port_names.h"

#include <filesystem>

#include "print/names.h"

namespace kestrava {
namespace {

// A name such as LPT3 or COM9: the prefix, then one digit from 1 to 9.
bool NumberedDevice(std::string_view name, std::string_view prefix, char& digit) {
  if (name.size() != prefix.size() + 1 ||
      !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix))
    return false;
  digit = name.back();
  return digit >= '1' && digit <= '9';
}

// Only the kernel makes things under /dev/: a file created there for a device that is unplugged
// would swallow receipts meant for it once it is plugged in again.
bool InDeviceFolder(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path full =
      std::filesystem::absolute(std::filesystem::path(name), ec).lexically_normal();
  return !ec && full.string().starts_with("/dev/");
}

}  // namespace

PortPath ResolvePortName(std::string_view name) {
  char digit = 0;
  // Windows numbers its ports from 1, Linux its devices from 0.
  if (NumberedDevice(name, "LPT", digit)) return {"/dev/lp" + std::string(1, digit - 1), true};
  if (NumberedDevice(name, "COM", digit)) return {"/dev/ttyS" + std::string(1, digit - 1), true};
  if (EqualsIgnoringCase(name, "PRN")) return {"/dev/lp0", true};
  if (EqualsIgnoringCase(name, "NUL")) return {"/dev/null", true};
  return {std::string(name), !name.empty() && InDeviceFolder(name)};
}

}  // namespace kestrava
