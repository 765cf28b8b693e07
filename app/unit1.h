#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>

#include "window/form.h"

namespace kestrava {

// The main window: the receipt text, the port, the line spacing and the two buttons, built from
// the window table that the Windows window is built from too.
class TForm1 : public QWidget, public FormControls {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // Shows the window centred on the desktop, with the focus in the port box.
  void ShowCentred();

  QGroupBox* GroupBox1;
  QGroupBox* GroupBox2;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  QGroupBox* GroupBox3;
  QPushButton* Button1;
  QPushButton* Button2;
  QLineEdit* Edit1;
  QLabel* Label1;
  QLabel* Label2;
  QComboBox* ComboBox1;
  // The two panels of the status bar.
  QLabel* Panel1;
  QLabel* Panel2;

  // Returns true when the typed text may go into the spacing box; otherwise tells the operator
  // and returns false, so the caller discards it.
  bool ComboBox1KeyPress(const QString& text);

  void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
  std::string SpacingText() const override;
  std::string PortName() const override;
  std::string MemoText() const override;
  std::uint64_t MemoRevision() const override { return memo_changes_; }

 public slots:
  void Button2Click();
  void Button1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Makes every control of the table, each under its parent, and takes the named ones.
  void MakeControls();
  // Memo1 shows lines as they are, with both scroll bars, and Tab leaves it.
  void SetUpMemo1();
  // The status bar's two panels, in the system's status-bar font.
  void SetUpStatusBar1();

  // Counts the text box's changes, so that a pass reads the box again only after one.
  std::uint64_t memo_changes_ = 0;
};

}  // namespace kestrava
