/*
 * Tells the state of a port without printing to it, and lists the ports that Windows knows.
 * AskDeviceStatus divides names into NUL, devices and files: a file is judged by its attributes or
 * its folder, a device by opening it for reading and asking it for its status lines. ListDevices
 * gathers COM and LPT names from the system's device list, adds those of the first nine of each
 * that only a direct question reveals, sorts them and puts the USB printers last. Failures along
 * the way shorten the list or make a description plainer; they are not reported.
 */
#include <windows.h>

#include <initguid.h>
#include <ntddpar.h>
#include <setupapi.h>
#include <usbprint.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <regex>

#include "encoding/translation.h"
#include "encoding/wide_win32.h"
#include "print/device_lock_win32.h"
#include "print/names.h"
#include "print/port_status.h"
#include "print/system_library_win32.h"
#include "print/system_reason_win32.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// A device name Windows keeps in its device folder: COMn, LPTn, PRN, NUL, or a path there.
bool IsDeviceName(const std::string& name) {
  // The whole name must match, so "COM12" is a device while "COM1.txt" is treated as a file.
  static const std::regex numbered("(COM|LPT)[0-9]+", std::regex::icase);
  return std::regex_match(name, numbered) || EqualsIgnoringCase(name, "PRN") ||
         EqualsIgnoringCase(name, "NUL") || name.starts_with("\\\\.\\") ||
         name.starts_with("\\\\?\\");
}

// A file path: printed into when the file, or its folder, exists and may be written. Nothing is
// opened for writing, so nothing is created or emptied.
PortStatus AskFile(const std::string& name) {
  const std::wstring wide = ToWide(name, CP_ACP);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return {PortState::kUnreachable, Translated("{1}: a folder", name)};
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return {PortState::kUnreachable, Translated("{1}: the file is read-only", name)};
    }
    return {PortState::kReady,
            Translated("{1} is a file that can be written; a pass would empty it", name)};
  }
  // A bare name such as "receipt.txt" has no parent path, so the current folder is checked in its
  // place.
  const fs::path parent = fs::path(wide).has_parent_path() ? fs::path(wide).parent_path() : L".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    return {PortState::kUnreachable,
            Translated("{1}: no such folder {2}", name, FromWide(parent.wstring(), CP_ACP))};
  }
  return {PortState::kReady,
          Translated("{1} does not exist; a pass would create it as a file", name)};
}

PortStatus AskDevice(const std::string& name) {
  // Asked before the open, so that a device held by a pass is reported as that and not as held by
  // another program, and is not opened meanwhile.
  if (HeldByAPass(name)) {
    return {PortState::kBusy, Translated("{1}: the device is in use by another pass", name)};
  }
  // Opened only to ask, for reading: nothing is written to it.
  const HANDLE device = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A serial port cannot be shared, so a second open is refused with one of these errors: the
    // device is there but taken. Other errors count as unreachable.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return {PortState::kBusy, Translated("{1}: the device is in use by another program", name)};
    }
    return {PortState::kUnreachable, name + ": " + SystemReason(error)};
  }
  // This answer stands when none of the three questions below gets a reply.
  PortStatus status{PortState::kReady,
                    Translated("{1} opens, but cannot tell its printer's state", name)};
  DWORD modem = 0;
  PAR_QUERY_INFORMATION parallel{};
  UCHAR usb_lines = 0;
  DWORD got = 0;
  // The kind of device is not known beforehand, so each question is tried in turn: modem lines for
  // a serial port, then the parallel port's query, then the USB printer's. A device that does not
  // support one fails it and falls to the next. The two later ones also check the count of bytes
  // returned, so that a short reply is not read as a status.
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
  // Every path after a successful open comes through here; a return added above would leave the
  // handle open and the port held.
  CloseHandle(device);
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
  GetClassDevs get_class_devs = nullptr;
  EnumInterfaces enum_interfaces = nullptr;
  GetDetail get_detail = nullptr;
  GetProperty get_property = nullptr;
  Destroy destroy = nullptr;
  // The functions are looked up at run time, so a system that lacks the library or one of them
  // merely lists no USB printers, and ListDevices still returns its other ports.
  const HMODULE module = LoadSystemLibrary(L"setupapi.dll");
  if (!module || !FindFunction(module, "SetupDiGetClassDevsW", get_class_devs) ||
      !FindFunction(module, "SetupDiEnumDeviceInterfaces", enum_interfaces) ||
      !FindFunction(module, "SetupDiGetDeviceInterfaceDetailW", get_detail) ||
      !FindFunction(module, "SetupDiGetDeviceRegistryPropertyW", get_property) ||
      !FindFunction(module, "SetupDiDestroyDeviceInfoList", destroy)) {
    return {};
  }
  std::vector<PortListing> printers;
  // DIGCF_PRESENT leaves out printers that were installed once but are not plugged in now.
  const HDEVINFO devices = get_class_devs(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (devices == INVALID_HANDLE_VALUE) return {};
  SP_DEVICE_INTERFACE_DATA interface_data{sizeof interface_data, {}, 0, 0};
  for (DWORD i = 0;
       enum_interfaces(devices, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &interface_data); ++i) {
    DWORD size = 0;
    // Called without a buffer, this only reports the size needed; the second call below fills a
    // buffer of that size. An interface that fails either step is skipped, and the loop goes on.
    get_detail(devices, &interface_data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The size of the fixed structure, not of the buffer: the call checks this field and refuses
    // any other value, while the buffer's full size is passed separately.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    if (!get_detail(devices, &interface_data, detail, size, nullptr, &device)) continue;
    // The array starts as zeros and the calls are told of one character less, 255 of 256, so the
    // text always ends in a NUL. If both calls fail it stays empty and the plain description is
    // used.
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
    // Such a path begins with \\?\, which IsDeviceName takes for a device, so a listed name goes
    // to AskDevice when its status is asked.
    printers.push_back({FromWide(detail->DevicePath, CP_ACP), description});
  }
  // The set must outlive the loop, since each call in it reads from it; the early returns above
  // come before there is a set to free.
  destroy(devices);
  return printers;
}

// Tells whether a device of that name is there: it opens, or another program holds it.
bool Opens(const std::wstring& name) {
  const HANDLE device = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device != INVALID_HANDLE_VALUE) {
    CloseHandle(device);
    return true;
  }
  // A refusal for access or sharing proves that the device exists, so it counts as there.
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace

PortStatus StatusOfParallelPort(std::uint8_t flags) {
  // Several flags may be set at once and the first match wins: a printer that is out of paper and
  // therefore also off line is reported as paper out, the cause that the user can mend.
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
  // Answered before the device test, so NUL is never opened.
  if (EqualsIgnoringCase(typed, "NUL")) {
    return {PortState::kReady, Translated("NUL takes every byte and prints nothing")};
  }
  return IsDeviceName(typed) ? AskDevice(typed) : AskFile(typed);
}

std::vector<PortListing> ListDevices() {
  // The names of the device folder, each ended by a NUL, the list by another.
  std::vector<wchar_t> names(65536);
  // Returns 0 on failure; the loop below then does not run, and the first nine LPT and COM names
  // are still asked one by one.
  const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
  static const std::wregex port(L"(COM|LPT)([0-9]+)", std::regex::icase);
  std::vector<std::pair<std::wstring, int>> found;
  // Each step passes one name and its NUL; an empty name is the second NUL that ends the list.
  for (const wchar_t* at = names.data(); length > 0 && *at; at += std::wcslen(at) + 1) {
    std::wcmatch match;
    if (std::regex_match(at, match, port)) found.emplace_back(at, std::stoi(match[2].str()));
  }
  // The list leaves out ports that a name is only mapped to on asking (Wine's own mappings):
  // the names the port box knows best are asked one by one as well.
  for (const wchar_t* kind : {L"LPT", L"COM"}) {
    for (int number = 1; number <= 9; ++number) {
      const std::wstring name = kind + std::to_wstring(number);
      wchar_t target[512] = {};
      // Compared in any case, so a port that the system lists as "com1" is not added again as
      // "COM1".
      const bool listed = std::any_of(found.begin(), found.end(), [&name](const auto& device) {
        return EqualsIgnoringCase(FromWide(device.first, CP_ACP), FromWide(name, CP_ACP));
      });
      // The mapping is looked up first, and the device is opened only when there is none. The
      // count 511 leaves the last element of the zeroed array as a terminator.
      if (!listed && (QueryDosDeviceW(name.c_str(), target, 511) > 0 || Opens(name))) {
        found.emplace_back(name, number);
      }
    }
  }
  // LPT before COM, each in its numbers' order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const bool a_lpt = std::towupper(a.first[0]) == L'L';
    const bool b_lpt = std::towupper(b.first[0]) == L'L';
    // Numbers are compared as numbers, so COM2 comes before COM10, which sorting by text would
    // reverse.
    return a_lpt != b_lpt ? a_lpt : a.second < b.second;
  });
  std::vector<PortListing> ports;
  for (const auto& [device, number] : found) {
    wchar_t target[512] = {};
    // The result is not checked: a name without a mapping, such as one found by Opens alone,
    // leaves the target empty and is described without a path.
    QueryDosDeviceW(device.c_str(), target, 511);
    const bool parallel = std::towupper(device[0]) == L'L';
    const std::string device_path = FromWide(target, CP_UTF8);
    const std::string description =
        parallel
            ? (target[0] ? Translated("parallel port {1}", device_path)
                         : Translated("parallel port"))
            : (target[0] ? Translated("serial port {1}", device_path) : Translated("serial port"));
    ports.push_back({UpperCase(FromWide(device, CP_ACP)), description});
  }
  for (PortListing& printer : UsbPrinters()) ports.push_back(std::move(printer));
  return ports;
}

}  // namespace platform
}  // namespace kestrava
