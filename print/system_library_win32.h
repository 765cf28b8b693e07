#pragma once

#include <windows.h>

namespace kestrava {

// Loads a DLL of Windows' own from the system folder alone, never from beside the program, where
// a download folder may hold anything; nothing when it cannot be loaded.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Finds a function of a loaded DLL by name, typed as `function`; false when it is not there.
template <typename Function>
bool FindFunction(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

}  // namespace kestrava
