#pragma once

#include <filesystem>

namespace kestrava {

#ifndef _WIN32
// Returns the folder of the tools' catalogs: a `locale` folder beside the program or one folder
// up in the build tree, else where the package installs them relative to the program.
std::filesystem::path CatalogFolder(const std::filesystem::path& program_folder);
#endif

// Has the tools speak the language that LANGUAGE, LC_ALL, LC_MESSAGES and LANG ask for, in
// UTF-8, and English where no catalog matches. On Windows the texts are the program's own
// string tables, chosen by the user's UI language, and this does nothing.
void UseTheUsersLanguage();

}  // namespace kestrava
