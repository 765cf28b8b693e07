#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include "print/print_job.h"

namespace kestrava {

// The lines of the receipt text box, asked of the box at the moment each is needed, as code page
// 936 bytes.
class MemoLines final : public Lines {
 public:
  explicit MemoLines(const QPlainTextEdit& memo) : memo_(memo) {}

  // Returns the number of lines, not counting the empty line after a final line break.
  std::size_t Count() const override;
  std::string Line(std::size_t index) const override;

 private:
  const QPlainTextEdit& memo_;
};

// The main window: the receipt text, the port, the line spacing and the two buttons.
class TForm1 : public QWidget {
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

  // Returns true when the typed character `text` may go into the spacing box; otherwise tells
  // the operator and returns false, so the caller discards it.
  bool ComboBox1KeyPress(const QString& text);

 public slots:
  void Button2Click();
  void Button1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kestrava
