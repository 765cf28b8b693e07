#include "i18n/translation_win32.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "encoding/wide_win32.h"
#include "i18n/translation.h"

namespace kestrava {
namespace {

// The English texts in byte order; a text's string ID is its place plus one.
constexpr std::string_view kEnglish[] = {
#include "message_ids.inc"
};

// RT_STRING, spelled wide whether or not the build defines UNICODE.
const LPCWSTR kStringTable = MAKEINTRESOURCEW(6);

// Reads string `id` of the program's own string table in `language`; empty where it has none.
std::wstring LoadTableString(LANGID language, unsigned id) {
  const HMODULE module = GetModuleHandleW(nullptr);
  // A string table resource holds sixteen counted strings; the first is ID 16 × (block − 1).
  const HRSRC found =
      FindResourceExW(module, kStringTable, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  const auto* at = static_cast<const WCHAR*>(loaded ? LockResource(loaded) : nullptr);
  if (!at) return {};
  for (unsigned skipped = 0; skipped < id % 16; ++skipped) at += 1 + *at;
  return std::wstring(at + 1, *at);
}

}  // namespace

LANGID CatalogLanguage(LANGID ui) {
  if (PRIMARYLANGID(ui) == LANG_CHINESE &&
      (SUBLANGID(ui) == SUBLANG_CHINESE_SIMPLIFIED || SUBLANGID(ui) == SUBLANG_CHINESE_SINGAPORE)) {
    return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
  }
  return ui;
}

std::string TranslatedFor(LANGID language, const char* english) {
  const std::string_view text(english);
  const auto* found = std::lower_bound(std::begin(kEnglish), std::end(kEnglish), text);
  if (found == std::end(kEnglish) || *found != text) return english;
  const std::wstring translated =
      LoadTableString(language, static_cast<unsigned>(found - std::begin(kEnglish)) + 1);
  return translated.empty() ? std::string(english) : FromWide(translated, CP_UTF8);
}

std::string Translated(const char* english) {
  switch (ThreadsLanguage()) {
    case Language::kOperators:
      break;
    case Language::kEnglish:
      return english;
    case Language::kChinese:
      return TranslatedFor(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), english);
  }
  static const LANGID language = CatalogLanguage(GetUserDefaultUILanguage());
  return TranslatedFor(language, english);
}

}  // namespace kestrava
