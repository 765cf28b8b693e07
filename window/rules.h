#pragma once

#include <exception>
#include <string>

namespace kestrava {

// Tells whether the spacing box takes a character typed into it: the digits and backspace only.
// Everything else, Ctrl+letter (1 to 26), Enter and Escape included, is refused with a message.
bool SpacingBoxTakes(char32_t typed);

// Returns what ShowError shows for an error that left an event handler: the message of the
// tool's own errors and of the standard library's, and nothing for anything else.
std::string HandlerErrorMessage(const std::exception_ptr& error);

// Returns what ShowError shows for an error during start-up: only the tool's own errors carry a
// message meant for the operator.
std::string StartupErrorMessage(const std::exception_ptr& error);

}  // namespace kestrava
