#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace kestrava {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon) {
  if (Hook()) {
    Hook()(text, caption, icon);
    return;
  }
  // Parented to the active window so the box appears on that window's monitor; that window and
  // its focused control get the focus back when the box closes.
  QPointer<QWidget> active = QApplication::activeWindow();
  QPointer<QWidget> focus = QApplication::focusWidget();
  QMessageBox box(icon == MessageIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                  caption, text, QMessageBox::Ok, active);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  if (active) active->activateWindow();
  if (focus) focus->setFocus(Qt::OtherFocusReason);
}

ShowBox QtMessageBox() {
  return [](std::string_view text, std::string_view caption, MessageIcon icon) {
    ShowMessageBox(QtText(text), QtText(caption), icon);
  };
}

void ShowError(const QString& message) { ShowError(QtMessageBox(), message.toStdString()); }

}  // namespace kestrava
