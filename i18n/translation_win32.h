#pragma once

#include <windows.h>

#include <string>

namespace kestrava {

// Returns the language whose string table serves a user of UI language `ui`: Simplified Chinese
// for the Chinese of China and Singapore, `ui` itself otherwise.
LANGID CatalogLanguage(LANGID ui);

// Returns `english` as this program's string table in `language` has it, or unchanged.
std::string TranslatedFor(LANGID language, const char* english);

}  // namespace kestrava
