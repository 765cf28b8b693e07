/*
 * Builds the --width row, pairing a default already stored in the caller's variable with a range
 * check.
 */
#include "cli/paper_width_option.h"

#include "i18n/translation.h"
#include "preview/paper.h"

namespace kestrava {

OptionRow PaperWidthOption(int& width, const std::string& description) {
  // Stored before parsing, so `width` holds the default when --width is absent.
  width = kDefaultPaperWidth;
  return {"--width",
          Translated("{1} (default {2}, a 58 mm roll)", description,
                     std::to_string(kDefaultPaperWidth)),
          &width, "DOTS", [](const std::string& value) -> std::string {
            // An empty string accepts the value.
            if (IsWholeNumberIn(value, kNarrowestPaper, kWidestPaper)) return {};
            return Translated("{1} is not a whole number from {2} to {3}", value,
                              std::to_string(kNarrowestPaper), std::to_string(kWidestPaper));
          }};
}

}  // namespace kestrava
