#pragma once

#include <windows.h>

#include <string>

namespace kestrava {

// Finds a function of a loaded DLL by name, typed as `function`; false when it is not there.
template <typename Function>
[[nodiscard]] bool FindFunction(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// Tells whether this Windows can be told to load DLLs from the system folder alone: Windows 8 and
// later can, and Windows 7 once its update KB2533623 is installed. The call is looked up, never
// imported, so that the programs start on a Windows 7 without the update as well.
inline bool SearchesTheSystemFolderAlone() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  static const SetDirectories set_directories = [] {
    SetDirectories found = nullptr;
    return FindFunction(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories", found)
               ? found
               : nullptr;
  }();
  return set_directories != nullptr;
}

// Has every DLL the program loads come from the system folder alone, never from beside the
// program or the working folder, where a download folder may hold anything. Where Windows cannot
// be told so, the working folder at least is taken out of the search.
inline void LoadDllsFromTheSystemFolderOnly() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  SetDirectories set_directories = nullptr;
  if (FindFunction(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories",
                   set_directories)) {
    set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    SetDllDirectoryW(L"");
  }
}

// Loads a DLL of Windows' own from the system folder alone; nothing when it cannot be loaded.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (SearchesTheSystemFolderAlone()) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  // Without the search flags, the DLL is named by its full path in the system folder.
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace kestrava
