#include "app/application.h"

#include <QIcon>

#include <exception>
#include <memory>

#include "app/message_box.h"
#include "app/unit1.h"
#include "window/rules.h"

namespace kestrava {

void RunApplication(QApplication& app) {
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
