/*
 * Starts the window and keeps it running: RunApplication loads Qt's translations, builds and shows
 * the form, then waits in the event loop; an exception on the way ends in an error box.
 */
#include "app/application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>
#include <memory>

#include "app/message_box.h"
#include "app/unit1.h"
#include "window/rules.h"

namespace kestrava {

bool UseQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // The application owns the translator, since installTranslator() takes no ownership; one that
  // loaded nothing is deleted at once.
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void RunApplication(QApplication& app) {
  UseQtTranslations(app);
  try {
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrava/kestrava.png")));
    auto form = std::make_unique<TForm1>();
    form->ShowCentred();
    app.exec();
  } catch (...) {
    ShowError(QString::fromStdString(StartupErrorMessage(std::current_exception())));
  }
}

}  // namespace kestrava
