#pragma once

#include <QApplication>

namespace kestrava {

// The application object. An error that leaves an event handler ends up here and is shown with
// ShowError; the application then goes on with the next event.
class KestravaApplication : public QApplication {
 public:
  KestravaApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs the start-up: title, main window, event loop. Errors before the loop are shown with
// ShowError. Returns the program's exit status, which is always 0.
int RunApplication(KestravaApplication& app);

}  // namespace kestrava
