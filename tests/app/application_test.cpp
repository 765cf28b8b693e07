#include "app/application.h"

#include <QPushButton>
#include <QTimer>

#include <stdexcept>

#include "app/message_box.h"
#include "app/unit1.h"
#include "app_test_main.h"
#include "message_log.h"
#include "print/errors.h"
#include "window/form.h"

namespace kestrava {

// An error that leaves a handler is caught at the slot, so none crosses Qt's event dispatch.
class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void showsAnErrorThatLeavesAHandlerAndGoesOn() {
    testing::MessageLog log;
    QPushButton button(QStringLiteral("throw"));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&] {
      RunHandler(QtMessageBox(), [&] {
        ++clicks;
        throw EConvertError("'x' is not a valid integer value");
      });
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    const testing::ShownMessage expected{QStringLiteral("'x' is not a valid integer value."),
                                         kApplicationTitle, MessageIcon::kError};
    QCOMPARE(log.shown, (QVector<testing::ShownMessage>{expected, expected}));
  }

  void showsOtherErrorsAsErrorsToo() {
    testing::MessageLog log;
    QPushButton button(QStringLiteral("throw"));
    connect(&button, &QPushButton::clicked,
            [] { RunHandler(QtMessageBox(), [] { throw std::runtime_error("out of paper"); }); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(log.shown.size(), 1);
    QCOMPARE(log.shown[0].icon, MessageIcon::kError);
    QCOMPARE(log.shown[0].caption, kApplicationTitle);
  }

  // The whole program: start-up shows the window; the exit button ends the run.
  void runsUntilTheExitButton() {
    testing::MessageLog log;
    QString title;
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TForm1*>(widget); form && form->isVisible()) {
          title = form->windowTitle();
          form->Button2->click();
        }
      }
    });
    RunApplication(*qApp);
    QCOMPARE(title, QStringLiteral("Kestrava票据打印系统"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Kestrava票据打印系统"));
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(log.shown.isEmpty());
  }
};

}  // namespace kestrava

KESTRAVA_APP_TEST_MAIN(kestrava::ApplicationTest)
#include "application_test.moc"
