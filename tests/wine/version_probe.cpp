// Reads files' version information as Windows' own Properties > Details does: the languages
// listed under \VarFileInfo\Translation, and for each its string table, looked up by that
// language and code page. Prints, in UTF-8, for each file:
//   file FILE                      the file, as given
//   translations LLLLCCCC...       every language and code page listed, in order
//   LLLLCCCC NAME VALUE            each of the texts below in that language's table
//   LLLLCCCC NAME                  (nothing after the name) when the table lacks it
//   version_probe.exe FILE...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoding/wide_win32.h"

namespace {

void Print(const std::wstring& line) {
  const std::string text = kestrava::FromWide(line, CP_UTF8) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Prints what Windows finds in one file's version information; false when it has none.
bool Describe(const wchar_t* file) {
  Print(std::wstring(L"file ") + file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) {
    std::printf("no version information: error %lu\n", GetLastError());
    return false;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file, 0, size, block.data())) {
    std::printf("cannot read the version information: error %lu\n", GetLastError());
    return false;
  }
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length)) {
    length = 0;
  }
  std::vector<std::wstring> keys;
  for (UINT i = 0; i < length / sizeof(Translation); ++i) {
    wchar_t key[9];
    swprintf(key, 9, L"%04x%04x", translations[i].language, translations[i].code_page);
    keys.emplace_back(key);
  }
  std::wstring listed = L"translations";
  for (const auto& key : keys) listed += L" " + key;
  Print(listed);
  for (const auto& key : keys) {
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion",
                                L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
      const std::wstring path = L"\\StringFileInfo\\" + key + L"\\" + name;
      wchar_t* value = nullptr;
      UINT characters = 0;
      std::wstring line = key + L" " + name;
      if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value),
                         &characters) &&
          characters > 0) {
        line += L" " + std::wstring(value);
      }
      Print(line);
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  bool described = true;
  for (int i = 1; i < argc; ++i) described = Describe(argv[i]) && described;
  return described ? 0 : 1;
}
