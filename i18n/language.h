#pragma once

namespace kestrava {

// Has the tools speak the language that LANGUAGE, LC_ALL, LC_MESSAGES and LANG ask for, in
// UTF-8, and English where no catalog matches. On Windows the texts are the program's own
// string tables, chosen by the user's UI language, and this does nothing.
void UseTheUsersLanguage();

}  // namespace kestrava
