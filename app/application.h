#pragma once

#include <QApplication>

namespace kestrava {

// Runs the start-up: title, main window, event loop, until the window closes. Errors before the
// loop are shown with ShowError; the window's handlers catch their own, inside the slot, so that
// no exception ever crosses Qt's event dispatch.
void RunApplication(QApplication& app);

}  // namespace kestrava
