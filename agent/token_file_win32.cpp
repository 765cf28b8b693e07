// rand_s, the C runtime's door to the system's generator, is declared only when asked for.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <string>

#include "agent/token_file.h"
#include "encoding/wide_win32.h"
#include "i18n/translation.h"
#include "system/security_descriptor_win32.h"
#include "system/system_reason_win32.h"
#include "system/unique_handle_win32.h"

namespace kestrava {
namespace {

Unexpected<Failure> Failed(const std::string& path, DWORD error) {
  return Unexpected<Failure>{Failure{path, SystemReason(error)}};
}

}  // namespace

Result<std::string> NewToken() {
  // From the C runtime the programs import already: a library of its own would be looked for
  // beside the program first.
  std::string token;
  for (int word = 0; word < 8; ++word) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return Fail(Translated("no random token: {1}", "rand_s"));
    for (int nibble = 7; nibble >= 0; --nibble)
      token += "0123456789abcdef"[(value >> (4 * nibble)) & 0xF];
  }
  return token;
}

bool NameTaken(const std::string& path) {
  return GetFileAttributesW(ToWide(path, CP_UTF8).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> ReadToken(const std::string& path) {
  // Opened as what is at the name, a link not followed, so that what it is can be looked at.
  const UniqueHandle file(CreateFileW(ToWide(path, CP_UTF8).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!file) return Failed(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Unexpected<Failure>{Failure{path, Translated("it is not a plain file")}};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Unexpected<Failure>{
        Failure{path, Translated("it is a symbolic link; name the token file itself")}};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return Failed(path, GetLastError());
    }
    if (got == 0) break;
    text.append(buffer, got);
    // A token is short: a file this long is not one.
    if (text.size() > 64 * 1024) {
      return Unexpected<Failure>{Failure{path, Translated("it is too long to be a token")}};
    }
  }
  return text;
}

Result<void> MakeFoldersAbove(const std::string& path) {
  const SecurityDescriptor owner_only(kOwnerOnlyFolder);
  if (!owner_only.get()) return Failed(path, GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.get(), FALSE};
  // Each missing folder from the top down, for this user alone; a drive and a share are never
  // made, and a folder that is there is left as it is.
  std::size_t from = 1;
  if (path.starts_with("\\\\") || path.starts_with("//")) {
    for (int part = 0; part < 2 && from != std::string::npos; ++part) {
      from = path.find_first_of("\\/", from + 1);
    }
  }
  for (std::size_t cut = path.find_first_of("\\/", from); cut != std::string::npos;
       cut = path.find_first_of("\\/", cut + 1)) {
    const std::string folder = path.substr(0, cut);
    if (folder.ends_with(':') || folder.ends_with('\\') || folder.ends_with('/')) continue;
    const std::wstring wide = ToWide(folder, CP_UTF8);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (!CreateDirectoryW(wide.c_str(), &attributes)) return Failed(folder, GetLastError());
  }
  return {};
}

Result<void> WriteNewToken(const std::string& path, const std::string& token) {
  // Made new, with a protected list that lets its owner alone in, whatever its folder allows.
  const SecurityDescriptor owner_only(kOwnerOnlyFile);
  if (!owner_only.get()) return Failed(path, GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.get(), FALSE};
  UniqueHandle file(CreateFileW(ToWide(path, CP_UTF8).c_str(), GENERIC_WRITE, 0, &attributes,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Failed(path, GetLastError());
  const std::string text = token + "\r\n";
  DWORD wrote = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) ||
      wrote != text.size() || !FlushFileBuffers(file.get())) {
    const DWORD error = GetLastError();
    static_cast<void>(file.Close());
    DeleteFileW(ToWide(path, CP_UTF8).c_str());
    return Failed(path, error);
  }
  if (const DWORD error = file.Close(); error != 0) return Failed(path, error);
  return {};
}

}  // namespace kestrava
