/*
 * Makes the preview folder under a random name, with its access limits set as it is created.
 */
#include <windows.h>

#include <string>

#include "agent/private_folder.h"
#include "agent/token_file.h"
#include "encoding/wide_win32.h"
#include "system/security_descriptor_win32.h"
#include "system/system_reason_win32.h"

namespace kestrava {

Result<PrivateFolder> PrivateFolder::Make() {
  wchar_t temporary[MAX_PATH + 1];
  // A buffer too small yields the size needed, so a length above MAX_PATH means no path was
  // written.
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return Fail(SystemReason(GetLastError()));
  Result<std::string> name = NewToken();
  if (!name) return Unexpected<Failure>{name.error()};
  // The temporary path already ends in a backslash. Sixteen hexadecimal digits keep 64 random
  // bits.
  const std::string path =
      FromWide(std::wstring(temporary, length), CP_UTF8) + "kestrava-agent-" + name->substr(0, 16);
  const SecurityDescriptor owner_only(kOwnerOnlyFolder);
  if (!owner_only.get()) return Fail(SystemReason(GetLastError()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, owner_only.get(), FALSE};
  // Fails where the name exists, so another's folder is never taken over.
  if (!CreateDirectoryW(ToWide(path, CP_UTF8).c_str(), &attributes)) {
    return Unexpected<Failure>{Failure{path, SystemReason(GetLastError())}};
  }
  return PrivateFolder(path);
}

}  // namespace kestrava
