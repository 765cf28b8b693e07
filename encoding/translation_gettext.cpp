/*
 * Looks up a message with dgettext, which returns untranslated text unchanged.
 */
#include <libintl.h>

#include "encoding/translation.h"

namespace kestrava {

std::string Translated(const char* english) { return dgettext(kTextDomain, english); }

}  // namespace kestrava
