#include <windows.h>

#include <initguid.h>
#include <ntddpar.h>
#include <setupapi.h>
#include <usbprint.h>

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <memory>

#include "device/device_lock_win32.h"
#include "device/in_use.h"
#include "device/windows_path_win32.h"
#include "encoding/wide_win32.h"
#include "i18n/translation.h"
#include "status/device_status.h"
#include "status/port_status_win32.h"
#include "system/names.h"
#include "system/system_library_win32.h"
#include "system/system_reason_win32.h"
#include "system/unique_handle_win32.h"

namespace kestrava {
namespace {

// The access and sharing a pass opens a port with, so that asking answers for what the pass does.
constexpr DWORD kPassAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kPassSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The longest name one folder entry may have on the volume that holds `folder`.
DWORD LongestName(const std::wstring& folder) {
  const DWORD size = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(folder.c_str(), size, full.data(), nullptr));
  wchar_t root[MAX_PATH] = {};
  DWORD longest = 255;
  if (GetVolumePathNameW(full.c_str(), root, MAX_PATH)) {
    GetVolumeInformationW(root, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0);
  }
  return longest;
}

// A file path: printed into when the file may be opened as a pass opens it, or else when its
// folder exists and the name fits there. Nothing is created or emptied.
PortStatus AskFile(const std::string& name) {
  const std::wstring path = PortPath(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return {PortState::kUnreachable, Translated("{1}: a folder", name)};
    // Opened as the pass opens it, but never emptied: what refuses the pass refuses this.
    const UniqueHandle file(CreateFileW(path.c_str(), kPassAccess, kPassSharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {PortState::kUnreachable, name + ": " + SystemReason(GetLastError())};
    return {PortState::kReady,
            Translated("{1} is a file that can be written; a pass would empty it", name)};
  }
  const DWORD missing = GetLastError();
  if (missing != ERROR_FILE_NOT_FOUND) {
    return {PortState::kUnreachable, name + ": " + SystemReason(missing)};
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
  const std::wstring file_name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  const DWORD folder_attributes = GetFileAttributesW(folder.c_str());
  if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
      !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {PortState::kUnreachable,
            Translated("{1}: no such folder {2}", name, FromWide(folder, CP_UTF8))};
  }
  if (file_name.size() > LongestName(folder)) {
    return {PortState::kUnreachable, name + ": " + SystemReason(ERROR_FILENAME_EXCED_RANGE)};
  }
  return {PortState::kReady,
          Translated("{1} does not exist; a pass would create it as a file", name)};
}

PortStatus AskDevice(const std::string& name) {
  if (HeldByAPass(name)) {
    return {PortState::kBusy, name + ": " + InUseReason(PortHolder::kPass)};
  }
  // Opened as a pass opens it, to ask only: nothing is written to it.
  const UniqueHandle opened(CreateFileW(PortPath(name).c_str(), kPassAccess, kPassSharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return {PortState::kBusy, name + ": " + InUseReason(PortHolder::kProgram)};
    }
    return {PortState::kUnreachable, name + ": " + SystemReason(error)};
  }
  const HANDLE device = opened.get();
  PortStatus status{PortState::kReady,
                    Translated("{1} opens, but cannot tell its printer's state", name)};
  DWORD modem = 0;
  PAR_QUERY_INFORMATION parallel{};
  UCHAR usb_lines = 0;
  DWORD got = 0;
  if (GetCommModemStatus(device, &modem)) {
    status = modem & MS_DSR_ON
                 ? PortStatus{PortState::kReady, Translated("{1}: the printer holds DSR up", name)}
                 : PortStatus{PortState::kOffline, Translated("{1}: the printer drops DSR", name)};
  } else if (DeviceIoControl(device, IOCTL_PAR_QUERY_INFORMATION, nullptr, 0, &parallel,
                             sizeof parallel, &got, nullptr) &&
             got >= sizeof parallel) {
    status = StatusOfParallelPort(parallel.Status);
    status.detail = name + ": " + status.detail;
  } else if (DeviceIoControl(device, IOCTL_USBPRINT_GET_LPT_STATUS, nullptr, 0, &usb_lines,
                             sizeof usb_lines, &got, nullptr) &&
             got >= 1) {
    status = StatusOfUsbPrinter(usb_lines);
    status.detail = name + ": " + status.detail;
  }
  return status;
}

// The USB printers Windows exposes through its USB printing device interface, by the path that
// opens them.
std::vector<PortListing> UsbPrinters() {
  using GetClassDevs = decltype(&SetupDiGetClassDevsW);
  using EnumInterfaces = decltype(&SetupDiEnumDeviceInterfaces);
  using GetDetail = decltype(&SetupDiGetDeviceInterfaceDetailW);
  using GetProperty = decltype(&SetupDiGetDeviceRegistryPropertyW);
  using Destroy = decltype(&SetupDiDestroyDeviceInfoList);
  struct Destroyer {
    Destroy destroy;
    void operator()(HDEVINFO list) const { destroy(list); }
  };
  GetClassDevs get_class_devs = nullptr;
  EnumInterfaces enum_interfaces = nullptr;
  GetDetail get_detail = nullptr;
  GetProperty get_property = nullptr;
  Destroy destroy = nullptr;
  const HMODULE module = LoadSystemLibrary(L"setupapi.dll");
  if (!module || !FindFunction(module, "SetupDiGetClassDevsW", get_class_devs) ||
      !FindFunction(module, "SetupDiEnumDeviceInterfaces", enum_interfaces) ||
      !FindFunction(module, "SetupDiGetDeviceInterfaceDetailW", get_detail) ||
      !FindFunction(module, "SetupDiGetDeviceRegistryPropertyW", get_property) ||
      !FindFunction(module, "SetupDiDestroyDeviceInfoList", destroy)) {
    return {};
  }
  std::vector<PortListing> printers;
  const HDEVINFO devices = get_class_devs(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devices == INVALID_HANDLE_VALUE) return {};
  const std::unique_ptr<void, Destroyer> list(devices, Destroyer{destroy});
  SP_DEVICE_INTERFACE_DATA interface_data{sizeof interface_data, {}, 0, 0};
  for (DWORD i = 0;
       enum_interfaces(devices, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &interface_data); ++i) {
    DWORD size = 0;
    get_detail(devices, &interface_data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    if (!get_detail(devices, &interface_data, detail, size, nullptr, &device)) continue;
    wchar_t described[256] = {};
    get_property(devices, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(described),
                 sizeof described - sizeof(wchar_t), nullptr);
    if (!described[0]) {
      get_property(devices, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(described),
                   sizeof described - sizeof(wchar_t), nullptr);
    }
    const std::string description =
        described[0] ? Translated("USB printer {1}", FromWide(described, CP_UTF8))
                     : Translated("USB printer");
    printers.push_back({FromWide(detail->DevicePath, CP_UTF8), description});
  }
  return printers;
}

// Tells whether a device of that name is there: it opens, or another program holds it.
bool Opens(const std::wstring& name) {
  // By its device path: a plain COM12 names a file.
  const std::wstring device_path = L"\\\\.\\" + name;
  const UniqueHandle device(CreateFileW(device_path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (device) return true;
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace

PortStatus StatusOfParallelPort(std::uint8_t flags) {
  if (flags & PARALLEL_PAPER_EMPTY) {
    return {PortState::kPaperOut, Translated("the printer reports paper out")};
  }
  if (flags & (PARALLEL_OFF_LINE | PARALLEL_POWER_OFF | PARALLEL_NOT_CONNECTED)) {
    return {PortState::kOffline, Translated("the printer is off line, off or not connected")};
  }
  if (flags & PARALLEL_BUSY) return {PortState::kBusy, Translated("the printer says it is busy")};
  return {PortState::kReady, Translated("the printer is selected and reports no error")};
}

namespace platform {

PortStatus AskDeviceStatus(std::string_view name) {
  const std::string typed(name);
  if (EqualsIgnoringCase(typed, "NUL")) {
    return {PortState::kReady, Translated("NUL takes every byte and prints nothing")};
  }
  return IsDevicePath(typed) ? AskDevice(typed) : AskFile(typed);
}

std::vector<PortListing> ListDevices() {
  // The names of the device folder, each ended by a NUL, the list by another.
  std::vector<wchar_t> names(65536);
  const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
  std::vector<std::pair<std::wstring, int>> found;
  for (const wchar_t* at = names.data(); length > 0 && *at; at += std::wcslen(at) + 1) {
    // Only the names a pass opens as the numbered device, with numbers an int holds.
    const std::string device = NumberedPortName(FromWide(at, CP_UTF8));
    int number = 0;
    if (device.empty() ||
        std::from_chars(device.data() + 3, device.data() + device.size(), number).ec !=
            std::errc()) {
      continue;
    }
    found.emplace_back(at, number);
  }
  // The list leaves out ports that a name is only mapped to on asking (Wine's own mappings):
  // every name a pass opens as a numbered port is asked one by one as well, up to the 256 that
  // Windows numbers serial ports to.
  for (const auto& [kind, last] : {std::pair{L"LPT", 9}, std::pair{L"COM", 256}}) {
    for (int number = 1; number <= last; ++number) {
      const std::wstring name = kind + std::to_wstring(number);
      wchar_t target[512] = {};
      const bool listed = std::any_of(found.begin(), found.end(), [&name](const auto& device) {
        return EqualsIgnoringCase(FromWide(device.first, CP_UTF8), FromWide(name, CP_UTF8));
      });
      if (!listed && (QueryDosDeviceW(name.c_str(), target, 511) > 0 || Opens(name))) {
        found.emplace_back(name, number);
      }
    }
  }
  // LPT before COM, each in its numbers' order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const bool a_lpt = std::towupper(a.first[0]) == L'L';
    const bool b_lpt = std::towupper(b.first[0]) == L'L';
    return a_lpt != b_lpt ? a_lpt : a.second < b.second;
  });
  std::vector<PortListing> ports;
  for (const auto& [device, number] : found) {
    wchar_t target[512] = {};
    QueryDosDeviceW(device.c_str(), target, 511);
    const bool parallel = std::towupper(device[0]) == L'L';
    const std::string device_path = FromWide(target, CP_UTF8);
    const std::string description =
        parallel
            ? (target[0] ? Translated("parallel port {1}", device_path)
                         : Translated("parallel port"))
            : (target[0] ? Translated("serial port {1}", device_path) : Translated("serial port"));
    ports.push_back({UpperCase(FromWide(device, CP_UTF8)), description});
  }
  for (PortListing& printer : UsbPrinters()) ports.push_back(std::move(printer));
  return ports;
}

}  // namespace platform
}  // namespace kestrava
