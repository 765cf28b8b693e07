#include <libintl.h>

#include <clocale>

#include "cli/language.h"
#include "encoding/translation.h"
#include "print/program_folder.h"

namespace kestrava {

std::filesystem::path CatalogFolder(const std::filesystem::path& program_folder) {
  std::error_code ec;
  for (const std::filesystem::path& folder : {program_folder, program_folder.parent_path()}) {
    if (std::filesystem::is_directory(folder / "locale", ec)) return folder / "locale";
  }
  return (program_folder / KESTRAVA_LOCALE_DIR).lexically_normal();
}

void UseTheUsersLanguage() {
  // Only the messages follow the locale: numbers, character classes and the code page of the
  // input stay the same in every language.
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(kTextDomain, CatalogFolder(ProgramFolder()).c_str());
  // The tools write UTF-8 whatever the locale's code page, the system's reasons included.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  bind_textdomain_codeset("libc", "UTF-8");
}

}  // namespace kestrava
