#include <libintl.h>

#include "i18n/translation.h"

namespace kestrava {

std::string Translated(const char* english) { return dgettext(kTextDomain, english); }

}  // namespace kestrava
