#pragma once

#include <QApplication>
#include <QLocale>

namespace kestrava {

// Has Qt's own words, such as a box's OK button, speak `locale`'s language from the translations
// Qt ships, as a program of the platform does; the window's own texts stay as they are. Tells
// whether Qt has translations for it.
bool UseQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

// Runs the start-up: title, main window, event loop, until the window closes. Errors before the
// loop are shown with ShowError; the window's handlers catch their own, inside the slot, so that
// no exception ever crosses Qt's event dispatch.
void RunApplication(QApplication& app);

}  // namespace kestrava
