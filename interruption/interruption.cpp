/*
 * Words the reason an interrupted pass gives for failing, one text for each side of opening the
 * port.
 */
#include "interruption/interruption.h"

#include "i18n/translation.h"

namespace kestrava {

std::string InterruptedBeforeOpening() {
  return Translated("interrupted before the port was open; nothing was sent");
}

std::string InterruptedWhilePrinting() {
  return Translated("interrupted; the receipt is incomplete");
}

}  // namespace kestrava
