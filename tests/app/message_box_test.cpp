/*
 * Checks the message box in two ways. Where only the text, caption and icon matter, a MessageLog
 * takes the box's place; where the box itself matters, no log is installed and the real
 * QMessageBox opens. A real box blocks its caller in an event loop of its own, so those tests
 * queue a zero timer first, and its callback inspects and closes the box from inside that loop.
 * The language test builds a QMessageBox directly and never shows it.
 */
#include "app/message_box.h"

#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QFile>
#include <QTranslator>

#include "app/application.h"
#include "app_test_main.h"
#include "message_log.h"

namespace kestrava {

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // The box's one button is Qt's own, which speaks the operator's language once Qt's own
  // translations are in use, as in any program of the platform; English stays English.
  void theOkButtonSpeaksTheOperatorsLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("button");
    QTest::newRow("Chinese") << QStringLiteral("zh_CN") << QStringLiteral("确定");
    QTest::newRow("English") << QStringLiteral("en_US") << QStringLiteral("OK");
  }
  void theOkButtonSpeaksTheOperatorsLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, button);
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Without the file the Chinese row would fail with a puzzling "OK", so the missing
    // installation is reported by name.
    if (!QFile::exists(translations + QStringLiteral("/qtbase_zh_CN.qm"))) {
      QFAIL(qPrintable(QStringLiteral("Qt's translations are not installed in ") + translations));
    }
    // The translators have to be in place before the box is built, because the button gets its
    // text at that moment.
    UseQtTranslations(*qApp, QLocale(locale));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
    // The button text may carry an ampersand that marks its shortcut key; it is not part of the
    // word compared.
    QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), button);
    // The application outlives the row, and so would its translators: left in place, the Chinese
    // ones could still answer in the English row.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }

  // The last character alone decides. Letters, digits, Chinese characters and also a colon or
  // slash get a full stop, so "reason:" becomes "reason:."; the other marks listed and a blank do
  // not. An empty message has no last character and stays empty.
  void appendsAFullStopByTheLastCharacter_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "'x' is not a valid integer value"
                            << "'x' is not a valid integer value.";
    QTest::newRow("digit") << "error 7"
                           << "error 7.";
    QTest::newRow("colon") << "reason:"
                           << "reason:.";
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("chinese") << "打印失败"
                             << "打印失败.";
    QTest::newRow("full stop") << "done."
                               << "done.";
    QTest::newRow("exclamation") << "stop!"
                                 << "stop!";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("parenthesis") << "(a)"
                                 << "(a)";
    QTest::newRow("quote") << "'a'"
                           << "'a'";
    QTest::newRow("blank") << "a "
                           << "a ";
    QTest::newRow("empty") << ""
                           << "";
  }

  void appendsAFullStopByTheLastCharacter() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    testing::MessageLog log;
    ShowError(message);
    QCOMPARE(log.shown,
             (QVector<testing::ShownMessage>{{shown, kApplicationTitle, MessageIcon::kError}}));
  }

  // The real box: application-modal, one OK button, and the focus back where it was.
  void showsAModalBoxAndGivesTheFocusBack() {
    QWidget window;
    // Two fields, with the focus put on the second, so that focus merely falling to the first
    // field afterwards would be noticed.
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the test waits before
    // setting it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    second->setFocus();
    QTRY_VERIFY(second->hasFocus());

    // The starting values differ from the expected ones, so the checks fail if the callback never
    // finds a box.
    struct Seen {
      QString text, title;
      QMessageBox::Icon icon = QMessageBox::Warning;
      Qt::WindowModality modality = Qt::NonModal;
      int buttons = 0;
      bool window_enabled_for_input = true;
    } seen;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = {box->text(),
              box->windowTitle(),
              box->icon(),
              box->windowModality(),
              int(box->buttons().size()),
              QApplication::activeModalWidget() != box};
      // Ends the box's event loop, which lets the blocked ShowMessageBox call below return.
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(QStringLiteral("请输入打印内容."), QStringLiteral("温馨提示"),
                   MessageIcon::kNone);

    QCOMPARE(seen.text, QStringLiteral("请输入打印内容."));
    QCOMPARE(seen.title, QStringLiteral("温馨提示"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(!seen.window_enabled_for_input);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The window may become active again only after further events, so the focus is polled for
    // rather than read once.
    QTRY_VERIFY(second->hasFocus());
  }

  void showsTheErrorIconForErrors() {
    // Starts as NoIcon, so a box that never appeared cannot pass for one with the error icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        icon = box->icon();
        box->accept();
      }
    });
    ShowError(QStringLiteral("broken"));
    QCOMPARE(icon, QMessageBox::Critical);
  }
};

}  // namespace kestrava

KESTRAVA_APP_TEST_MAIN(kestrava::MessageBoxTest)
#include "message_box_test.moc"
