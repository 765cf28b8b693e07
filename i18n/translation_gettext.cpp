#include <libintl.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "i18n/translation.h"

namespace kestrava {
namespace {

// The Chinese catalog, read whole from the compiled catalog that gettext itself reads, so that a
// thread may speak Chinese whatever the process's locale, and whether or not the system has a
// Chinese locale at all. Plural forms and contexts, which the tools' texts do not use, are left
// out.
std::map<std::string, std::string, std::less<>> ReadChineseCatalog() {
  std::map<std::string, std::string, std::less<>> texts;
  const char* folder = bindtextdomain(kTextDomain, nullptr);
  if (!folder) return texts;
  std::ifstream file(std::string(folder) + "/zh_CN/LC_MESSAGES/" + kTextDomain + ".mo",
                     std::ios::binary);
  const std::string catalog((std::istreambuf_iterator<char>(file)), {});
  const auto word = [&catalog](std::size_t at, bool swapped) -> std::uint32_t {
    if (at + 4 > catalog.size()) return 0;
    unsigned char bytes[4];
    std::memcpy(bytes, catalog.data() + at, 4);
    return swapped ? (std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                      std::uint32_t{bytes[2]} << 8 | bytes[3])
                   : (std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
                      std::uint32_t{bytes[1]} << 8 | bytes[0]);
  };
  bool swapped = false;
  if (word(0, false) != 0x950412DE) {
    if (word(0, true) != 0x950412DE) return texts;
    swapped = true;
  }
  const std::uint32_t count = word(8, swapped);
  const std::uint32_t originals = word(12, swapped);
  const std::uint32_t translations = word(16, swapped);
  const auto text_at = [&](std::uint32_t table, std::uint32_t index) -> std::optional<std::string> {
    const std::uint64_t entry = std::uint64_t{table} + std::uint64_t{index} * 8;
    const std::uint32_t length = word(static_cast<std::size_t>(entry), swapped);
    const std::uint32_t offset = word(static_cast<std::size_t>(entry + 4), swapped);
    if (entry + 8 > catalog.size() || std::uint64_t{offset} + length > catalog.size()) {
      return std::nullopt;
    }
    return catalog.substr(offset, length);
  };
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::optional<std::string> english = text_at(originals, index);
    const std::optional<std::string> chinese = text_at(translations, index);
    if (!english || !chinese || english->empty()) continue;
    // A plural's forms are separated by NUL, a context from its text by EOT.
    if (english->find('\0') != std::string::npos || english->find('\4') != std::string::npos) {
      continue;
    }
    texts.emplace(*english, *chinese);
  }
  return texts;
}

}  // namespace

std::string Translated(const char* english) {
  switch (ThreadsLanguage()) {
    case Language::kOperators:
      return dgettext(kTextDomain, english);
    case Language::kEnglish:
      return english;
    case Language::kChinese:
      break;
  }
  static const std::map<std::string, std::string, std::less<>> chinese = ReadChineseCatalog();
  const auto found = chinese.find(std::string_view(english));
  return found == chinese.end() ? std::string(english) : found->second;
}

}  // namespace kestrava
