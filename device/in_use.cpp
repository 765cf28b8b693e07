/*
 * Turns the holder of a busy port into one translated sentence; kProgram breaks out of the switch,
 * so the final return also answers for a value outside the enum.
 */
#include "device/in_use.h"

#include "i18n/translation.h"

namespace kestrava {

std::string InUseReason(PortHolder holder) {
  switch (holder) {
    case PortHolder::kPassOnPipe:
      return Translated("the pipe is in use by another pass");
    case PortHolder::kPass:
      return Translated("the device is in use by another pass");
    case PortHolder::kPassOrProgram:
      return Translated("the device is in use by another pass or program");
    case PortHolder::kProgram:
      break;
  }
  return Translated("the device is in use by another program");
}

}  // namespace kestrava
