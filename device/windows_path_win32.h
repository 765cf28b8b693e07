#pragma once

#include <string>
#include <string_view>

namespace kestrava {

// Returns the wide form of a UTF-8 path as Windows' file calls take it whatever its length: a
// path too long for the plain form is given as the \\?\ form of its full path.
std::wstring WidePath(std::string_view utf8);

// Returns the device a port name stands for, in upper case and without \\.\ ("COM12", "LPT1"),
// or nothing for a name that is no numbered port: COMn and LPTn name the device for every n from
// 1 up, not only the nine that Windows reserves as plain names.
std::string NumberedPortName(std::string_view name);

// Returns the wide path a pass opens for a local port name: a numbered port by its device path
// (\\.\COM12), anything else as WidePath gives it.
std::wstring PortPath(std::string_view name);

// Tells whether a port name names a device rather than a file: a numbered port, PRN, NUL, or a
// path in Windows' device namespace (\\.\…, or \\?\ followed by no drive or UNC share).
bool IsDevicePath(std::string_view name);

}  // namespace kestrava
