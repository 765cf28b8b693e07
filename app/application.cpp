#include "app/application.h"

#include <QIcon>

#include <exception>
#include <memory>

#include "app/message_box.h"
#include "app/unit1.h"
#include "print/errors.h"

namespace kestrava {

KestravaApplication::KestravaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KestravaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (const std::exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowError(QString());
  }
  return true;
}

int RunApplication(KestravaApplication& app) {
  try {
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrava/kestrava.png")));
    auto form = std::make_unique<TForm1>();
    form->ShowCentred();
    app.exec();
  } catch (const Exception& error) {
    ShowError(QString::fromUtf8(error.what()));
  } catch (...) {
    // Only the tool's own errors carry a message meant for the operator.
    ShowError(QString());
  }
  return 0;
}

}  // namespace kestrava
