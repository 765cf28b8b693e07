#include <optional>

#include "app/application.h"
#include "app/display.h"
#include "i18n/language.h"

int main(int argc, char** argv) {
  kestrava::UseTheUsersLanguage();
  std::optional<QApplication> app;
  {
    // Without a display there is no window to show anything in: one line says so instead.
    const kestrava::DisplayRequired display;
    app.emplace(argc, argv);
  }
  kestrava::RunApplication(*app);
  // The run ends with the window, failed start-up or not, and says no more about it.
  return 0;
}
