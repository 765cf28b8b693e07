#include "app/unit1.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTextBlock>

#include <algorithm>

#include "app/message_box.h"
#include "encoding/codepage.h"

namespace kestrava {
namespace {

constexpr int kSideWidth = 168;
constexpr int kStatusHeight = 19;
const QString kStatusNote = QStringLiteral("        本系统说明：用 ',' 代替中间 '.' 输入       ");

// The window's classic font where it exists, otherwise one that can show the Chinese captions.
QFont WindowFont() {
  const QStringList families = QFontDatabase::families();
  QString chosen;
  for (const QString& family :
       {QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("SimSun"), QStringLiteral("Microsoft YaHei")}) {
    if (families.contains(family)) {
      chosen = family;
      break;
    }
  }
  QFont font = chosen.isEmpty() ? QApplication::font() : QFont(chosen);
  font.setPixelSize(11);
  return font;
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
    return QString(QChar(key.key() - Qt::Key_A + 1));
  }
  const QString text = key.text();
  if (text.isEmpty() || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F) return {};
  return text;
}

}  // namespace

std::size_t MemoLines::Count() const {
  const QTextDocument& document = *memo_.document();
  const int blocks = document.blockCount();
  const bool last_is_empty = document.lastBlock().length() <= 1;
  return static_cast<std::size_t>(last_is_empty ? blocks - 1 : blocks);
}

std::string MemoLines::Line(std::size_t index) const {
  const QString text = memo_.document()->findBlockByNumber(static_cast<int>(index)).text();
  // QString's UTF-8 is always well formed, so the conversion cannot refuse it.
  std::optional<Cp936Text> converted = ToCp936(text.toStdString());
  return converted ? std::move(converted->bytes) : std::string();
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      GroupBox1(new QGroupBox(this)),
      GroupBox2(new QGroupBox(this)),
      Memo1(new QPlainTextEdit(GroupBox2)),
      StatusBar1(new QStatusBar(this)),
      GroupBox3(new QGroupBox(GroupBox1)),
      Button1(new QPushButton(QStringLiteral("开始打印"), GroupBox1)),
      Button2(new QPushButton(QStringLiteral("退出系统"), GroupBox1)),
      Edit1(new QLineEdit(QStringLiteral("LPT1"), GroupBox3)),
      Label1(new QLabel(QStringLiteral("打印端口名"), GroupBox3)),
      Label2(new QLabel(QStringLiteral("行间距(n点)"), GroupBox3)),
      ComboBox1(new QComboBox(GroupBox3)),
      Panel1(new QLabel(StatusBar1)),
      Panel2(new QLabel(kStatusNote, StatusBar1)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kApplicationTitle);
  setFont(WindowFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  GroupBox3->setGeometry(13, 29, 140, 115);
  Label1->setGeometry(4, 33, 77, 13);
  Label2->setGeometry(6, 73, 75, 13);
  Edit1->setGeometry(76, 30, 43, 21);
  ComboBox1->setGeometry(77, 71, 42, 21);
  Button1->setGeometry(50, 192, 75, 25);
  Button2->setGeometry(50, 240, 75, 25);

  ComboBox1->setEditable(true);
  for (int n = 0; n <= 10; ++n) ComboBox1->addItem(QString::number(n));
  ComboBox1->setCurrentIndex(2);
  ComboBox1->setMaxVisibleItems(8);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->installEventFilter(this);

  // Neither button answers Enter or Escape.
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);
  Memo1->installEventFilter(this);

  // The status bar keeps the system's status-bar font, not the window's.
  StatusBar1->setFont(QApplication::font("QStatusBar"));
  StatusBar1->setSizeGripEnabled(true);
  for (QLabel* panel : {Panel1, Panel2}) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  Panel1->setFixedWidth(50);
  Panel2->setMinimumWidth(0);
  StatusBar1->addWidget(Panel1);
  StatusBar1->addWidget(Panel2, 1);

  setTabOrder(Edit1, ComboBox1);
  setTabOrder(ComboBox1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Memo1);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(470, 332);
}

void TForm1::ShowCentred() {
  // The frame's size is known only once the window exists, so it is placed after showing.
  show();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  activateWindow();
  Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int client_height = std::max(0, height() - kStatusHeight);
  StatusBar1->setGeometry(0, client_height, width(), kStatusHeight);
  GroupBox1->setGeometry(width() - kSideWidth, 0, kSideWidth, client_height);
  GroupBox2->setGeometry(0, 0, std::max(0, width() - kSideWidth), client_height);
  Memo1->setGeometry(2, 15, std::max(0, GroupBox2->width() - 4),
                     std::max(0, GroupBox2->height() - 17));
}

bool TForm1::ComboBox1KeyPress(const QString& text) {
  const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  if (digits || text == QString(QChar(8))) return true;
  ShowMessageBox(QStringLiteral("只能输入整数！"), QStringLiteral("信息"), MessageIcon::kNone);
  return false;
}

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

void TForm1::Button1Click() {
  const MemoLines lines(*Memo1);
  PrintJob(
      lines, ComboBox1->currentText().toStdString(), QFile::encodeName(Edit1->text()).toStdString(),
      [](std::string_view text, std::string_view caption) {
        ShowMessageBox(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                       MessageIcon::kNone);
      });
}

void TForm1::Button2Click() { close(); }

}  // namespace kestrava
