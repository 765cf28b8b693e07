#include "i18n/language.h"

namespace kestrava {

// The translations are string tables inside the program, chosen by the user's UI language when
// the first text is asked for.
void UseTheUsersLanguage() {}

}  // namespace kestrava
