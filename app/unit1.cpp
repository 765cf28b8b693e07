/*
 * Builds the main window and connects it to the rules in form::. The constructor makes the
 * controls from the kControls table, and resizeEvent places those that follow the window's size.
 * Key presses and input-method text bound for the spacing box go through eventFilter, which asks
 * form::ComboBox1KeyPress whether they may pass; a click on Button1 goes to form::Button1Click.
 * Both are handed the form itself, whose SpacingText, PortName and MemoText turn what the widgets
 * hold into byte strings.
 */
#include "app/unit1.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>

#include <map>

#include "app/message_box.h"
#include "window/form.h"
#include "window/form_layout.h"
#include "window/texts.h"

namespace kestrava {
namespace {

// The window's classic font where it exists, otherwise one that can show the Chinese captions.
QFont WindowFont() {
  const QStringList families = QFontDatabase::families();
  QString chosen;
  for (std::string_view family : kFontFamilies) {
    if (families.contains(QtText(family))) {
      chosen = QtText(family);
      break;
    }
  }
  QFont font = chosen.isEmpty() ? QApplication::font() : QFont(chosen);
  // In pixels, like the controls' places, so that the text keeps its proportion to them whatever
  // the screen's font resolution.
  font.setPixelSize(11);
  return font;
}

QRect ToQRect(const Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

// Makes the widget for one row of the table; `parent` owns it. The row's text is used for labels,
// edits and buttons alone. MakeControls uses the result without a check, so a new ControlKind
// needs its case here before a row may name it.
QWidget* MakeControl(const ControlSpec& spec, QWidget* parent) {
  const QString text = QtText(spec.text);
  switch (spec.kind) {
    case ControlKind::kGroupBox:
      return new QGroupBox(parent);
    case ControlKind::kLabel:
      return new QLabel(text, parent);
    case ControlKind::kEdit:
      return new QLineEdit(text, parent);
    case ControlKind::kComboBox: {
      auto* box = new QComboBox(parent);
      box->setEditable(true);
      for (std::string_view entry : texts::kSpacingEntries) box->addItem(QtText(entry));
      box->setCurrentIndex(static_cast<int>(texts::kDefaultSpacingEntry));
      box->setMaxVisibleItems(texts::kSpacingEntriesShown);
      // Otherwise Enter would add the typed spacing to the list.
      box->setInsertPolicy(QComboBox::NoInsert);
      return box;
    }
    case ControlKind::kButton:
      return new QPushButton(text, parent);
    case ControlKind::kMemo:
      return new QPlainTextEdit(parent);
    case ControlKind::kStatusBar:
      return new QStatusBar(parent);
  }
  return nullptr;
}

// The character a key press types, as the spacing box's filter sees it; empty for keys that type
// nothing (Tab, Delete, the arrows, shortcuts with Alt).
QString TypedText(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  if (modifiers & Qt::AltModifier) return {};
  switch (key.key()) {
    case Qt::Key_Backspace:
      return QString(QChar(8));
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QString(QChar(13));
    case Qt::Key_Escape:
      return QString(QChar(27));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return {};
    default:
      break;
  }
  // Ctrl+letter types the control character of that letter, so Ctrl+V is a character too.
  if ((modifiers & Qt::ControlModifier) && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) {
    // V is 21 letters after A, so Ctrl+V gives 22; likewise Ctrl+H gives 8, the same character as
    // Backspace.
    return QString(QChar(key.key() - Qt::Key_A + 1));
  }
  QString text = key.text();
  if (text.isEmpty() || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F) return {};
  return text;
}

}  // namespace

// With CustomizeWindowHint the title bar offers just what is named here, so there is no maximise
// button. MakeControls has to run before whatever uses a control: the filters, the connections,
// and the resize, whose event places four of them.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kApplicationTitle);
  setFont(WindowFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  MakeControls();
  ComboBox1->installEventFilter(this);
  // Neither button answers Enter or Escape.
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  SetUpMemo1();
  SetUpStatusBar1();

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  // RunApplication holds the form in a unique_ptr; if Qt deleted it on closing, it would be
  // destroyed twice.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(kClientSize.width, kClientSize.height);
}

void TForm1::MakeControls() {
  // The table lists every parent before its children.
  std::map<Control, QWidget*> made;
  for (const ControlSpec& spec : kControls) {
    QWidget* control = MakeControl(spec, spec.parent ? made.at(*spec.parent) : this);
    control->setObjectName(QtText(spec.name));
    control->setGeometry(ToQRect(PlaceOf(spec.id, kClientSize)));
    made[spec.id] = control;
  }
  // static_cast does not check: a row's kind must match the member's type, and an id without a row
  // leaves its member null.
  GroupBox1 = static_cast<QGroupBox*>(made[Control::GroupBox1]);
  GroupBox2 = static_cast<QGroupBox*>(made[Control::GroupBox2]);
  Memo1 = static_cast<QPlainTextEdit*>(made[Control::Memo1]);
  StatusBar1 = static_cast<QStatusBar*>(made[Control::StatusBar1]);
  GroupBox3 = static_cast<QGroupBox*>(made[Control::GroupBox3]);
  Button1 = static_cast<QPushButton*>(made[Control::Button1]);
  Button2 = static_cast<QPushButton*>(made[Control::Button2]);
  Edit1 = static_cast<QLineEdit*>(made[Control::Edit1]);
  Label1 = static_cast<QLabel*>(made[Control::Label1]);
  Label2 = static_cast<QLabel*>(made[Control::Label2]);
  ComboBox1 = static_cast<QComboBox*>(made[Control::ComboBox1]);

  const std::vector<Control> focus_order = FocusOrder();
  for (std::size_t i = 1; i < focus_order.size(); ++i) {
    setTabOrder(made[focus_order[i - 1]], made[focus_order[i]]);
  }
}

void TForm1::SetUpMemo1() {
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);
  Memo1->installEventFilter(this);
  // Goes up with each change to the document, undo and deletion included. With `this` as its
  // context, the connection ends with the form.
  connect(Memo1->document(), &QTextDocument::contentsChanged, this, [this] { ++memo_changes_; });
}

void TForm1::SetUpStatusBar1() {
  // The status bar keeps the system's status-bar font, not the window's.
  StatusBar1->setFont(QApplication::font("QStatusBar"));
  StatusBar1->setSizeGripEnabled(true);
  Panel1 = new QLabel(StatusBar1);
  Panel2 = new QLabel(QtText(texts::kStatusNote), StatusBar1);
  for (QLabel* panel : {Panel1, Panel2}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  Panel1->setFixedWidth(texts::kStatusPanel1Width);
  Panel2->setMinimumWidth(0);
  StatusBar1->addWidget(Panel1);
  StatusBar1->addWidget(Panel2, 1);
}

void TForm1::ShowCentred() {
  // The frame's size is known only once the window exists, so it is placed after showing.
  show();
  // The available area leaves out panels and taskbars. Without a primary screen the window stays
  // where the system put it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  activateWindow();
  Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

// Moves just the controls whose place depends on the window's size; the others stay where
// MakeControls put them within their parents.
void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const FormLayout layout = LayoutFor({width(), height()});
  StatusBar1->setGeometry(ToQRect(layout.status_bar1));
  GroupBox1->setGeometry(ToQRect(layout.group_box1));
  GroupBox2->setGeometry(ToQRect(layout.group_box2));
  Memo1->setGeometry(ToQRect(layout.memo1));
}

// Returns whether the text may reach the box. In UCS-4 a character beyond U+FFFF counts as one,
// not as two surrogates.
bool TForm1::ComboBox1KeyPress(const QString& text) {
  const QList<uint> typed = text.toUcs4();
  return form::ComboBox1KeyPress(*this, std::u32string(typed.begin(), typed.end()));
}

void TForm1::ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
  kestrava::ShowMessageBox(QtText(text), QtText(caption), icon);
}

std::string TForm1::SpacingText() const { return ComboBox1->currentText().toStdString(); }

// encodeName gives the bytes the system uses for file names, which need not be the UTF-8 that the
// other texts are returned in.
std::string TForm1::PortName() const { return QFile::encodeName(Edit1->text()).toStdString(); }

std::string TForm1::MemoText() const {
  // The raw text keeps every character as typed; only the block breaks need spelling as LF.
  QString text = Memo1->document()->toRawText();
  // Raw text parts its blocks with U+2029: lines A and B arrive as A, U+2029, B and leave as
  // "A\nB".
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text.toStdString();
}

// Returning true swallows the event. Keys that type nothing pass unasked. Text from an input
// method comes without a key press, so its commit is checked too, and taken or refused as a whole;
// while it is still being composed the commit string is empty and the event passes.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ComboBox1) {
    if (event->type() == QEvent::KeyPress) {
      const QString typed = TypedText(*static_cast<QKeyEvent*>(event));
      if (!typed.isEmpty() && !ComboBox1KeyPress(typed)) return true;
    } else if (event->type() == QEvent::InputMethod) {
      const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
      if (!committed.isEmpty() && !ComboBox1KeyPress(committed)) return true;
    }
  } else if (watched == Memo1 && event->type() == QEvent::KeyPress) {
    // Shift+Enter would start a soft line inside the same line; here it is a plain line break.
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ShiftModifier)) {
      Memo1->textCursor().insertBlock();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::Button1Click() { form::Button1Click(*this); }

// Hides the form without destroying it; once the last window is closed, Qt by default ends the
// event loop that RunApplication waits in.
void TForm1::Button2Click() { close(); }

}  // namespace kestrava
