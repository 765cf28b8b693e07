#pragma once

#include <string_view>

namespace kestrava {

enum class MessageIcon { kNone, kError };

// Shows a box with one OK button that the whole application waits on, and returns once the
// operator has closed it; the window that was active and its focused control get the focus back.
void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon);

// Shows an error that no handler caught, with the application title as caption and the error icon.
void ShowError(std::string_view message);

}  // namespace kestrava
