#include "pass/error_box.h"

namespace kestrava {

std::string WithFullStop(std::string_view message) {
  // A character outside ASCII has a lead byte above 0x7F, so it always sorts after ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return std::string(message) + ".";
  }
  return std::string(message);
}

}  // namespace kestrava
