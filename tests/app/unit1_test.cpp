/*
 * Drives the real main window as an operator would, with keys, clicks and input method text, and
 * checks what it shows, what it prints and which messages it raises. Each test gets a fresh
 * window, message log and temporary directory from init, and cleanup takes them down again. Text
 * goes from Memo1 through a print run started by Button1 to the port named in Edit1, which here is
 * a file in that directory or a local listener, so the exact bytes can be compared. Messages land
 * in the log instead of blocking the test.
 */
#include "app/unit1.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScreen>
#include <QScrollBar>

#include <functional>
#include <memory>

#include "app_test_main.h"
#include "message_log.h"
#include "support/listener.h"
#include "support/recording.h"
#include "window/form_layout.h"
#include "window/text_box_lines.h"

namespace kestrava {
// How a test types into the spacing box.
using Typing = std::function<void(QComboBox*)>;
}  // namespace kestrava
// Lets QtTest keep a Typing in a data column and QFETCH read it back. The macro specialises a Qt
// template and so has to stand at global scope, which is why the namespace is closed before it and
// opened again after.
Q_DECLARE_METATYPE(kestrava::Typing)

namespace kestrava {

using testing::MessageLog;
using testing::ShownMessage;

// The box expected once for each refused key or input method text in the spacing box.
const ShownMessage kIntegersOnly{QStringLiteral("只能输入整数！"), QStringLiteral("信息"),
                                 MessageIcon::kNone};

// The lines the window's pass reads from its text box, in code page 936.
std::vector<std::string> MemoLines(const TForm1& form) {
  TextBoxLines lines(TextBox{[&form] { return form.MemoText(); }, [] { return std::uint64_t{0}; }});
  std::vector<std::string> handed_out;
  // An empty optional ends the loop. An empty line is a present value of length zero, so it is
  // collected like the others.
  while (const std::optional<std::string_view> line = lines.Next().value()) {
    // Copied, because a string_view does not own the bytes it refers to.
    handed_out.emplace_back(*line);
  }
  return handed_out;
}

class Unit1Test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<MessageLog> log_;
  std::unique_ptr<testing::TempDir> dir_;

  QString OutPath() const { return QString::fromStdString((*dir_ / "out.prn").string()); }
  // Compared as hex, so that a mismatch in control or Chinese bytes can be read in the test
  // output.
  std::string Printed() const { return testing::Hex(testing::ReadFile(*dir_ / "out.prn")); }

 private slots:
  void init() {
    // The log comes before the window, so a box raised while the window is built or shown is
    // recorded rather than opened.
    log_ = std::make_unique<MessageLog>();
    dir_ = std::make_unique<testing::TempDir>();
    form_ = std::make_unique<TForm1>();
    form_->ShowCentred();
    // Key events and focus checks in the tests rely on the window being active.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  void cleanup() {
    // The window goes first, while the log still catches messages and the directory still exists.
    form_.reset();
    log_.reset();
    dir_.reset();
  }

  void startsWithItsDefaultsAndLayout() {
    TForm1& f = *form_;
    QCOMPARE(f.windowTitle(), QStringLiteral("Kestrava票据打印系统"));
    QCOMPARE(f.size(), QSize(470, 332));
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The allowed distance is the horizontal plus the vertical offset, which leaves room for
    // rounding: one pixel off both ways gives 2 and passes, two and one gives 3 and fails.
    QVERIFY2((f.frameGeometry().center() - screen_centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4, screen centre %5,%6")
                            .arg(f.frameGeometry().x())
                            .arg(f.frameGeometry().y())
                            .arg(f.frameGeometry().width())
                            .arg(f.frameGeometry().height())
                            .arg(screen_centre.x())
                            .arg(screen_centre.y())));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);

    QCOMPARE(f.Edit1->text(), QStringLiteral("LPT1"));
    // Focus arrives with window activation, so it is waited for.
    QTRY_VERIFY(f.Edit1->hasFocus());
    QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("2"));
    QCOMPARE(f.ComboBox1->currentIndex(), 2);
    QStringList entries;
    for (int i = 0; i < f.ComboBox1->count(); ++i) entries << f.ComboBox1->itemText(i);
    QCOMPARE(entries, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(f.ComboBox1->maxVisibleItems(), 8);
    QVERIFY(f.Memo1->toPlainText().isEmpty());
    QCOMPARE(f.Label1->text(), QStringLiteral("打印端口名"));
    QCOMPARE(f.Label2->text(), QStringLiteral("行间距(n点)"));
    QCOMPARE(f.Button1->text(), QStringLiteral("开始打印"));
    QCOMPARE(f.Button2->text(), QStringLiteral("退出系统"));
    QCOMPARE(f.Panel1->text(), QString());
    QCOMPARE(f.Panel1->width(), 50);
    QCOMPARE(f.Panel2->text(),
             QStringLiteral("        本系统说明：用 ',' 代替中间 '.' 输入       "));
    QVERIFY(f.StatusBar1->isSizeGripEnabled());
    QCOMPARE(f.Panel2->frameShadow(), QFrame::Sunken);

    // Every control of the table, in its parent, where the table places it.
    for (const ControlSpec& row : kControls) {
      const auto* control = f.findChild<QWidget*>(
          QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
      QVERIFY2(control, row.name.data());
      // A row without a parent sits directly in the window, whose object name is Form1.
      const std::string_view parent = row.parent ? SpecOf(*row.parent).name : "Form1";
      QCOMPARE(control->parentWidget()->objectName(),
               QString::fromUtf8(parent.data(), static_cast<qsizetype>(parent.size())));
      // The window still has its initial size here, so the places are computed for kClientSize.
      const Rect place = PlaceOf(row.id, kClientSize);
      QCOMPARE(control->geometry(), QRect(place.left, place.top, place.width, place.height));
    }

    QCOMPARE(f.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.Edit1->font().pixelSize(), 11);
    QVERIFY(f.StatusBar1->font() != f.Edit1->font());
  }

  // The narrow row keeps the initial height and leaves the left side only 82 pixels, 250 less the
  // 168 of the side panel.
  void keepsTheSidePanelAtTheRightWhenResized_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider and taller") << QSize(700, 500);
    QTest::newRow("narrow") << QSize(250, 332);
  }

  void keepsTheSidePanelAtTheRightWhenResized() {
    QFETCH(QSize, size);
    TForm1& f = *form_;
    f.resize(size);
    const int w = size.width();
    const int h = size.height();
    // The side panel keeps its width of 168 and the status bar its height of 19; the left group
    // takes the rest. At 700 by 500 the panel starts at 532 and is 481 high, and the text box
    // inside the left group measures 528 by 464.
    QCOMPARE(f.GroupBox1->geometry(), QRect(w - 168, 0, 168, h - 19));
    QCOMPARE(f.GroupBox2->geometry(), QRect(0, 0, w - 168, h - 19));
    QCOMPARE(f.Memo1->geometry(), QRect(2, 15, w - 168 - 4, h - 19 - 17));
    QCOMPARE(f.StatusBar1->geometry(), QRect(0, h - 19, w, 19));
    // These two are placed relative to their parents, so their coordinates stay the same although
    // the panel moves.
    QCOMPARE(f.Button1->geometry(), QRect(50, 192, 75, 25));
    QCOMPARE(f.GroupBox3->geometry(), QRect(13, 29, 140, 115));
  }

  void tabsThroughTheControlsInOrder() {
    TForm1& f = *form_;
    QTRY_VERIFY(f.Edit1->hasFocus());
    // The list ends with the control the test starts from, which shows that the order closes into
    // a ring. It also means that Tab leaves the text box instead of being typed into it.
    const QList<QWidget*> expected = {f.ComboBox1, f.Button1, f.Button2, f.Memo1, f.Edit1};
    for (QWidget* next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      // In an editable combo box the focus can sit on the inner line edit, so a proxy or a child
      // of the expected control counts too.
      QVERIFY2(focus == next || focus->focusProxy() == next || next->isAncestorOf(focus),
               qPrintable(focus->metaObject()->className()));
    }
    // Tab passed through the spacing box on the way and must not have been refused as a non-digit.
    QVERIFY(log_->shown.isEmpty());
  }

  // Each row gives the text at the start, a way of typing, the text afterwards and the number of
  // refusals. The typing is a function because keys, characters without a key code and input
  // method text reach the box by different events.
  void filtersWhatIsTypedIntoTheSpacingBox_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<Typing>("typing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusals");
    // The helpers capture only the pointer, which outlives this function because the rows pass
    // string literals.
    const auto keys = [](const char* text) {
      return Typing([text](QComboBox* box) { QTest::keyClicks(box, text); });
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      return Typing([k, modifiers](QComboBox* box) { QTest::keyClick(box, k, modifiers); });
    };
    // A Chinese or full-width character has no key of its own, so it is sent as the text of an
    // unknown key.
    const auto typed = [](const char* utf8) {
      return Typing([utf8](QComboBox* box) {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString::fromUtf8(utf8),
                            Qt::NoModifier);
      });
    };
    // An input method delivers finished text in its own kind of event without a key press, so
    // filtering keys alone would let it through.
    const auto committed = [](const char* utf8) {
      return Typing([utf8](QComboBox* box) {
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(box, &event);
      });
    };
    QTest::newRow("digits") << "" << keys("12") << "12" << 0;
    // The box holds text, not a number, so the leading zero has to survive.
    QTest::newRow("many digits, leading zero") << "" << keys("0123") << "0123" << 0;
    QTest::newRow("backspace") << "12" << key(Qt::Key_Backspace) << "1" << 0;
    QTest::newRow("backspace to empty") << "1" << key(Qt::Key_Backspace) << "" << 0;
    QTest::newRow("letter") << "12" << keys("a") << "12" << 1;
    QTest::newRow("blank") << "12" << keys(" ") << "12" << 1;
    QTest::newRow("minus") << "12" << keys("-") << "12" << 1;
    QTest::newRow("plus") << "12" << keys("+") << "12" << 1;
    QTest::newRow("chinese") << "12" << typed("二") << "12" << 1;
    QTest::newRow("full-width digit") << "12" << typed("３") << "12" << 1;
    // Enter, Escape and the Ctrl shortcuts below count as refused input and raise the message,
    // while Backspace, Delete and the arrow keys pass.
    QTest::newRow("enter") << "12" << key(Qt::Key_Return) << "12" << 1;
    QTest::newRow("escape") << "12" << key(Qt::Key_Escape) << "12" << 1;
    QTest::newRow("ctrl+v") << "12" << key(Qt::Key_V, Qt::ControlModifier) << "12" << 1;
    QTest::newRow("ctrl+x") << "12" << key(Qt::Key_X, Qt::ControlModifier) << "12" << 1;
    QTest::newRow("ctrl+a") << "12" << key(Qt::Key_A, Qt::ControlModifier) << "12" << 1;
    QTest::newRow("input method chinese") << "12" << committed("二") << "12" << 1;
    QTest::newRow("input method digit") << "12" << committed("3") << "123" << 0;
    // The cursor is at the end, so there is nothing to delete; the row shows that the key raises
    // no message.
    QTest::newRow("delete") << "12" << key(Qt::Key_Delete) << "12" << 0;
    // Left puts the cursor between 1 and 2, so the 5 lands in the middle and gives 152.
    QTest::newRow("left then digit") << "12" << Typing([](QComboBox* box) {
      QTest::keyClick(box, Qt::Key_Left);
      QTest::keyClicks(box, "5");
    }) << "152" << 0;
  }

  void filtersWhatIsTypedIntoTheSpacingBox() {
    QFETCH(QString, start);
    QFETCH(Typing, typing);
    QFETCH(QString, text);
    QFETCH(int, refusals);
    // Gives Ctrl+V something valid to paste: if the shortcut got through, the text would become
    // 129 instead of staying 12.
    QApplication::clipboard()->setText(QStringLiteral("9"));
    QComboBox* box = form_->ComboBox1;
    box->setFocus();
    box->setEditText(start);
    // Puts the cursor after the last character with nothing selected, so digits are appended and
    // Backspace takes one character only.
    box->lineEdit()->end(false);
    typing(box);
    QCOMPARE(box->currentText(), text);
    // A vector of that many equal entries; with no refusals it is empty, so an unexpected message
    // fails the row as well.
    QCOMPARE(log_->shown, QVector<ShownMessage>(refusals, kIntegersOnly));
  }

  void takesAnEntryChosenFromTheListWithoutAMessage() {
    QComboBox* box = form_->ComboBox1;
    box->showPopup();
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    // End moves to the last of the eleven entries. Both keys go to the open list, not to the box,
    // where Return would be refused.
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(box->currentText(), QStringLiteral("10"));
    QVERIFY(log_->shown.isEmpty());
  }

  // A break ends a line and does not open another after it: "abc\n" is one line, "\n" is one empty
  // line, and an empty box has none. Text after the last break still counts as a line.
  void handsOutTheTextBoxLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty box") << "" << QStringList();
    QTest::newRow("one line and a break") << "abc\n" << QStringList{"abc"};
    QTest::newRow("one line and two breaks") << "abc\n\n" << QStringList{"abc", ""};
    QTest::newRow("a break alone") << "\n" << QStringList{""};
    QTest::newRow("no final break") << "a\n\nb" << QStringList{"a", "", "b"};
  }

  void handsOutTheTextBoxLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    form_->Memo1->setPlainText(text);
    QStringList handed_out;
    for (const std::string& line : MemoLines(*form_)) handed_out << QString::fromStdString(line);
    QCOMPARE(handed_out, lines);
  }

  void handsOutLinesInCodePage936() {
    form_->Memo1->setPlainText(QStringLiteral("12.5元😀"));
    // The Chinese character becomes the two bytes D4 AA. The emoji has no code in the page and
    // becomes a single question mark, 3F, although it takes two UTF-16 units in the text box.
    QCOMPARE(testing::Hex(MemoLines(*form_).at(0)), std::string("31 32 2E 35 D4 AA 3F"));
  }

  // The line is 5000 characters long. The text box keeps it whole and scrolls sideways, while the
  // printout carries 4096 bytes and a carriage return; the rest, with the final 1, is dropped and
  // does not start a second line.
  void keepsAWideLineOneLineAndPrintsItsFirst4096Bytes() {
    TForm1& f = *form_;
    f.Memo1->setPlainText(QString(4999, QLatin1Char('a')) + QStringLiteral("1"));
    QCOMPARE(MemoLines(f).size(), std::size_t{1});
    QVERIFY(f.Memo1->horizontalScrollBar()->maximum() > 0);
    f.Edit1->setText(OutPath());
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(testing::ReadFile(*dir_ / "out.prn"),
             "\x1B"
             "1\x02" +
                 std::string(4096, 'a') + "\r");
  }

  void printsTheTextBoxIntoAFile() {
    TForm1& f = *form_;
    f.Memo1->setPlainText(QStringLiteral("里程:3Km\n合计: 12.5元\n"));
    f.Edit1->setText(OutPath());
    // Entry 4 is the text "4", which arrives as the third byte, 04, of the opening sequence.
    f.ComboBox1->setCurrentIndex(4);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // Each line ends in 0D, and "Km" becomes one mark rather than two letters. The blank after the
    // second colon is kept as 20.
    QCOMPARE(Printed(), testing::Hex(testing::Bytes("1B 31 04 C0 EF B3 CC <:> <3> <km> 0D "
                                                    "BA CF BC C6 <:> 20 <1> <2> <.> <5> <元> 0D")));
    QVERIFY(log_->shown.isEmpty());
  }

  // The same text as in the file test, now with a tcp address in the port box. The spacing is left
  // at its default, so the third byte is 02 instead of 04.
  void printsToANetworkPrinterNamedInThePortBox() {
    TForm1& f = *form_;
    testing::Listener printer(testing::Listener::Behaviour::kReadAllThenClose);
    QVERIFY(printer.ok());
    f.Memo1->setPlainText(QStringLiteral("里程:3Km\n合计: 12.5元\n"));
    f.Edit1->setText(QStringLiteral("tcp://127.0.0.1:%1").arg(printer.port()));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(testing::Hex(printer.Received()),
             testing::Hex(testing::Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D "
                                         "BA CF BC C6 <:> 20 <1> <2> <.> <5> <元> 0D")));
    QVERIFY(log_->shown.isEmpty());
  }

  void showsTheNoticeForAnEmptyTextBox() {
    form_->Edit1->setText(OutPath());
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(log_->shown,
             (QVector<ShownMessage>{{QStringLiteral("请输入打印内容."), QStringLiteral("温馨提示"),
                                     MessageIcon::kNone}}));
    // No file may appear: the empty text has to be noticed before the port is opened, since
    // opening would already create it.
    QCOMPARE(testing::ReadFile(*dir_ / "out.prn"), std::string("<missing>"));
  }

  void showsTheNoticeForAPortThatCannotBeOpened() {
    // The text box needs some content, or the notice about empty text would come instead of the
    // one about the port.
    form_->Memo1->setPlainText(QStringLiteral("a"));
    form_->Edit1->clear();
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(log_->shown,
             (QVector<ShownMessage>{{QStringLiteral("打印机端口连接错误."),
                                     QStringLiteral("温馨提示"), MessageIcon::kNone}}));
  }

  void showsASpacingThatIsNoNumberAsAnErrorAndGoesOn() {
    TForm1& f = *form_;
    f.Memo1->setPlainText(QStringLiteral("a"));
    f.Edit1->setText(OutPath());
    // Set directly, which bypasses the key filter, so the bad text is first noticed when printing
    // starts.
    f.ComboBox1->setEditText(QStringLiteral("abc"));  // as pasted from the context menu
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(
        log_->shown,
        (QVector<ShownMessage>{{QStringLiteral("'abc' is not a valid integer value."),
                                QStringLiteral("Kestrava票据打印系统"), MessageIcon::kError}}));
    // The spacing has to be converted before the port is opened, so a failed conversion leaves no
    // file behind.
    QCOMPARE(testing::ReadFile(*dir_ / "out.prn"), std::string("<missing>"));
    QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("abc"));
    QCOMPARE(f.Memo1->toPlainText(), QStringLiteral("a"));

    // The same window prints after the error. The log still holds one message, so the second run
    // added none.
    f.ComboBox1->setEditText(QStringLiteral("2"));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // The text has no final break, yet its line is closed with 0D.
    QCOMPARE(Printed(), std::string("1B 31 02 61 0D"));
    QCOMPARE(log_->shown.size(), 1);
  }

  // Relies on the text box being empty, as init leaves it, because only then would a pressed
  // Button1 show a message.
  void neitherEnterNorEscapePressesAButton() {
    TForm1& f = *form_;
    QTRY_VERIFY(f.Edit1->hasFocus());
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    QTest::keyClick(f.Edit1, Qt::Key_Escape);
    QVERIFY(log_->shown.isEmpty());  // Button1 would have shown the empty-text notice
    QVERIFY(f.isVisible());          // Button2 would have closed the window
  }

  void shiftEnterInTheTextBoxStartsANewLine() {
    TForm1& f = *form_;
    f.Memo1->setFocus();
    QTest::keyClicks(f.Memo1, "ab");
    // Qt's text edit inserts a line separator here instead of starting a new paragraph, and the
    // lines handed out for printing have to break at it as well.
    QTest::keyClick(f.Memo1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(f.Memo1, "c");
    const std::vector<std::string> memo = MemoLines(f);
    QCOMPARE(memo.size(), std::size_t{2});
    QCOMPARE(memo.at(1), std::string("c"));
  }

  void theExitButtonClosesTheWindow() {
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    // The window closes at once, without asking or reporting anything.
    QVERIFY(log_->shown.isEmpty());
  }
};

}  // namespace kestrava

// The moc file included next holds the class's meta-object code, through which QtTest finds the
// private slots; it is needed because the class is defined in a source file and not in a header.
KESTRAVA_APP_TEST_MAIN(kestrava::Unit1Test)
#include "unit1_test.moc"
