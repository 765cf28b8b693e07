#include <libintl.h>

#include <array>
#include <clocale>
#include <filesystem>

#include "i18n/language.h"
#include "i18n/translation.h"
#include "system/program_folder.h"

namespace kestrava {

namespace {

// Finds the catalogs where the spooler module is found: beside the program, one folder up in
// the build tree, or where the package installs them.
std::filesystem::path CatalogFolder() {
  const std::array<std::filesystem::path, 3> places = CompanionFolders(KESTRAVA_DATA_DIR);
  std::error_code ec;
  for (const std::filesystem::path& place : places) {
    if (std::filesystem::is_directory(place / "locale", ec)) return place / "locale";
  }
  return places.back() / "locale";
}

}  // namespace

void UseTheUsersLanguage() {
  // Only the messages follow the locale: numbers, character classes and the code page of the
  // input stay the same in every language.
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(kTextDomain, CatalogFolder().c_str());
  // The texts come as UTF-8, the system's reasons included; ConsoleOutput writes them in the
  // terminal's code set.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  bind_textdomain_codeset("libc", "UTF-8");
}

}  // namespace kestrava
