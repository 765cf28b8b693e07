#include <windows.h>

#include "device/file_identity.h"
#include "device/windows_path_win32.h"
#include "encoding/wide_win32.h"
#include "port/port_address.h"
#include "system/names.h"
#include "system/unique_handle_win32.h"

namespace kestrava {
namespace {

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOfPath(const std::wstring& path) {
  // No access is asked for, so even a file that another program holds open can be looked at.
  const UniqueHandle handle(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  return IdentityOf(handle.get());
}

}  // namespace

std::filesystem::path NativePath(std::string_view path) { return WidePath(path); }

std::optional<FileIdentity> PlainFileIdentity(const std::string& path) {
  return IdentityOfPath(WidePath(path));
}

std::optional<FileIdentity> StandardInputIdentity() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
  return IdentityOf(input);
}

std::optional<FileIdentity> PortFileIdentity(std::string_view port_name) {
  // A printer on the network or a print queue is no file of this machine.
  const ParsedPortName parsed = ParsePortName(port_name);
  const LocalPortName* local = std::get_if<LocalPortName>(&parsed);
  if (!local) return std::nullopt;
  return IdentityOfPath(PortPath(local->name));
}

std::string LocalPortIdentity(std::string_view name) {
  if (const std::string device = NumberedPortName(name); !device.empty()) return "device " + device;
  // PRN is the first parallel port under another name.
  if (EqualsIgnoringCase(name, "PRN")) return "device LPT1";
  if (EqualsIgnoringCase(name, "NUL")) return "device NUL";
  std::wstring path = WidePath(name);
  if (!IsDevicePath(name)) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size > 0) {
      std::wstring full(size, L'\0');
      full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
      path = std::move(full);
    }
    // A long path's \\?\ form names the file its plain form names.
    if (path.starts_with(L"\\\\?\\UNC\\")) {
      path = L"\\\\" + path.substr(8);
    } else if (path.starts_with(L"\\\\?\\")) {
      path = path.substr(4);
    }
  }
  // Windows' names are one name in any case; upper case is the file system's own fold.
  std::wstring upper(path.size(), L'\0');
  if (!path.empty() &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(),
                    static_cast<int>(path.size()), upper.data(), static_cast<int>(upper.size()),
                    nullptr, nullptr, 0) == static_cast<int>(path.size())) {
    path = std::move(upper);
  }
  return (IsDevicePath(name) ? "device " : "path ") + FromWide(path, CP_UTF8);
}

}  // namespace kestrava
