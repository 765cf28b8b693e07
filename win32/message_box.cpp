#include "win32/message_box.h"

#include <windows.h>

#include "win32/text.h"

namespace kestrava {

void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
  const HWND active = GetActiveWindow();
  const HWND focus = GetFocus();
  // Task-modal with no owner: every window of the application is disabled while it is shown.
  UINT style = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
  if (icon == MessageIcon::kError) style |= MB_ICONERROR;
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), style);
  if (active && IsWindow(active)) SetActiveWindow(active);
  if (focus && IsWindow(focus)) SetFocus(focus);
}

ShowBox WindowsMessageBox() {
  return [](std::string_view text, std::string_view caption, MessageIcon icon) {
    ShowMessageBox(text, caption, icon);
  };
}

void ShowError(std::string_view message) { ShowError(WindowsMessageBox(), message); }

}  // namespace kestrava
