/*
 * Checks how the program starts, reports errors and ends. Two tests throw out of a click handler
 * and expect RunHandler to turn the exception into an error box; a third runs the whole program
 * inside the test process until its exit button is clicked. In these a MessageLog stands in for
 * the real box, which would be modal and wait for a click that nobody makes. The last test starts
 * the built program as a child process, because the display is chosen when a QApplication is
 * created and this process already has one.
 */
#include "app/application.h"

#include <QProcess>
#include <QProcessEnvironment>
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
  // Clicks twice, so the second click shows that the first exception left both the button and the
  // event delivery working.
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
    // The thrown text ends in a letter, so the box adds the full stop that the exception itself
    // does not carry.
    const testing::ShownMessage expected{QStringLiteral("'x' is not a valid integer value."),
                                         kApplicationTitle, MessageIcon::kError};
    QCOMPARE(log.shown, (QVector<testing::ShownMessage>{expected, expected}));
  }

  // A std::runtime_error is not one of the program's own error types, yet it has to reach the same
  // box with the same icon and caption.
  void showsOtherErrorsAsErrorsToo() {
    testing::MessageLog log;
    QPushButton button(QStringLiteral("throw"));
    connect(&button, &QPushButton::clicked,
            [] { RunHandler(QtMessageBox(), [] { throw std::runtime_error("out of paper"); }); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // QCOMPARE leaves the test when it fails, so shown[0] is not read from an empty log.
    QCOMPARE(log.shown.size(), 1);
    QCOMPARE(log.shown[0].icon, MessageIcon::kError);
    QCOMPARE(log.shown[0].caption, kApplicationTitle);
  }

  // The whole program: start-up shows the window; the exit button ends the run.
  void runsUntilTheExitButton() {
    testing::MessageLog log;
    QString title;
    // RunApplication does not return while the window is open, so the click is queued beforehand
    // and runs once events are processed. The title is copied before the click, so the later
    // comparison does not touch the form.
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

  // The real program on a machine without a display: one line in the operator's language says
  // that the window needs one, and it ends with status 1, not with Qt's abort and a core.
  void saysItNeedsADisplayWhereThereIsNone_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("said");
    // An empty display leaves DISPLAY unset in the child; a name such as :4242 is passed on and
    // has to fail on opening.
    QTest::newRow("none named") << QString() << QStringLiteral("C")
                                << QStringLiteral(
                                       "kestrava: the window needs a display, and none "
                                       "is named: neither DISPLAY nor WAYLAND_DISPLAY "
                                       "is set\n");
    QTest::newRow("none there") << QStringLiteral(":4242") << QStringLiteral("C")
                                << QStringLiteral(
                                       "kestrava: the window needs a display, and :4242 "
                                       "could not be opened\n");
    QTest::newRow("in Chinese") << QString() << QStringLiteral("zh_CN.UTF-8")
                                << QStringLiteral(
                                       "kestrava: 窗口需要显示器，但没有指定任何显示器：DISPLAY 和 "
                                       "WAYLAND_DISPLAY 都没有设置\n");
  }
  void saysItNeedsADisplayWhereThereIsNone() {
    QFETCH(QString, display);
    QFETCH(QString, language);
    QFETCH(QString, said);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each of these could change the outcome from outside: the first three can give Qt a display
    // or another platform plugin, and the others take precedence over LANG when the message
    // language is chosen.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
      environment.remove(QString::fromLatin1(name));
    }
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("LANG"), language);
    // LOCPATH makes the C library look for locales in the test's own directory, so the Chinese row
    // does not depend on what the machine has installed.
    environment.insert(QStringLiteral("LOCPATH"), QStringLiteral(KESTRAVA_TEST_LOCALES));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KESTRAVA_WINDOW_PROGRAM), {});
    // False after 30 seconds or when the program could not start, so a window that does open fails
    // the test instead of hanging it.
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit; an abort would
    // show here as a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The whole error output is compared, so one extra line from Qt would fail the row.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), said);
  }
};

}  // namespace kestrava

KESTRAVA_APP_TEST_MAIN(kestrava::ApplicationTest)
#include "application_test.moc"
