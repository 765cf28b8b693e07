#pragma once

#include <string>

#include "cli/options.h"

namespace kestrava {

// Returns --width, the paper's printable width in dots for a picture of the receipt, which goes
// to `width`; `description` says what it is for, and the default is added to it.
OptionRow PaperWidthOption(int& width, const std::string& description);

}  // namespace kestrava
