#pragma once

#include <QApplication>

namespace kestrava {

// The application object. The window's handlers catch their own errors, inside the slot, so
// that no exception ever crosses Qt's event dispatch.
class KestravaApplication : public QApplication {
 public:
  KestravaApplication(int& argc, char** argv);
};

// Runs the start-up: title, main window, event loop. Errors before the loop are shown with
// ShowError. Returns the program's exit status, which is always 0.
int RunApplication(KestravaApplication& app);

}  // namespace kestrava
