#include "window/rules.h"

#include "print/errors.h"

namespace kestrava {

bool SpacingBoxTakes(char32_t typed) { return (typed >= U'0' && typed <= U'9') || typed == 8; }

std::string WithFullStop(std::string_view message) {
  // A character outside ASCII has a lead byte above 0x7F, so it always sorts after ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return std::string(message) + ".";
  }
  return std::string(message);
}

std::string HandlerErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return {};
  }
}

std::string StartupErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& caught) {
    return caught.what();
  } catch (...) {
    return {};
  }
}

}  // namespace kestrava
