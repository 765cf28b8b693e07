#pragma once

#include <QString>

#include <functional>
#include <string_view>

#include "window/form.h"
#include "window/texts.h"

namespace kestrava {

// The application's title: the window caption and the caption of every error box.
inline const QString kApplicationTitle =
    QString::fromUtf8(texts::kTitle.data(), static_cast<qsizetype>(texts::kTitle.size()));

// Returns a window text as Qt holds it.
inline QString QtText(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Shows an application-modal box with one OK button and returns once the operator has closed it.
void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon);

// Returns the box as the window's shared rules take it.
ShowBox QtMessageBox();

// Shows an error that no handler caught, as the window's rules say.
void ShowError(const QString& message);

// Takes the place of the real box, for tests; an empty function restores the real box.
using MessageBoxHook =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace kestrava
