#pragma once

#include <string_view>

#include "window/form.h"

namespace kestrava {

// Shows a box with one OK button that the whole application waits on, and returns once the
// operator has closed it; the window that was active and its focused control get the focus back.
void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon);

// Returns that box as the window's shared rules take it.
ShowBox WindowsMessageBox();

// Shows an error that no handler caught, as the window's rules say.
void ShowError(std::string_view message);

}  // namespace kestrava
