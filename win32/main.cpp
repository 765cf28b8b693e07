/*
 * Creates the main window and pumps messages until its WM_DESTROY posts WM_QUIT; an exception on
 * the way ends in an error box.
 */
#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <memory>

#include "system/system_library_win32.h"
#include "win32/message_box.h"
#include "win32/unit1.h"
#include "window/rules.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  kestrava::LoadDllsFromTheSystemFolderOnly();
  try {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    std::unique_ptr<kestrava::TForm1> form = kestrava::TForm1::Create(instance);
    form->Show(show_command);
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // A message taken here has already been dispatched; going on would deliver it twice.
      if (form->PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (...) {
    kestrava::ShowError(kestrava::StartupErrorMessage(std::current_exception()));
  }
  // The program always ends with status 0, after a failed start-up too.
  return 0;
}
