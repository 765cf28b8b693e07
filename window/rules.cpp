/*
 * Filters the spacing box's characters and turns a caught error into display text, rethrowing it
 * to learn its type.
 */
#include "window/rules.h"

#include "print/errors.h"

namespace kestrava {

bool SpacingBoxTakes(char32_t typed) { return (typed >= U'0' && typed <= U'9') || typed == 8; }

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
    // The pointer must not be null. A std::bad_alloc gives empty text here.
    std::rethrow_exception(error);
  } catch (const Exception& caught) {
    return caught.what();
  } catch (...) {
    return {};
  }
}

}  // namespace kestrava
