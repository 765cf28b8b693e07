#pragma once

#include <QString>

#include <functional>

namespace kestrava {

// The application's title: the window caption and the caption of every error box.
inline const QString kApplicationTitle = QStringLiteral("Kestrava票据打印系统");

enum class MessageIcon { kNone, kError };

// Shows an application-modal box with one OK button and returns once the operator has closed it.
void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon);

// Shows an error that no handler caught, with the application title as caption and the error icon.
void ShowError(const QString& message);

// Returns the message as ShowError shows it: a full stop is appended when the last character
// sorts after ".", so a sentence ending in a letter, a digit or a Chinese character is closed.
QString WithFullStop(const QString& message);

// Takes the place of the real box, for tests; an empty function restores the real box.
using MessageBoxHook =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace kestrava
