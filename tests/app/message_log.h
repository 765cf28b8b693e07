#pragma once

#include <QString>
#include <QTest>
#include <QVector>

#include "app/message_box.h"

namespace kestrava::testing {

struct ShownMessage {
  QString text;
  QString caption;
  MessageIcon icon;
  bool operator==(const ShownMessage&) const = default;
};

// Records every box the application shows instead of showing it, for as long as it lives.
class MessageLog {
 public:
  MessageLog() {
    SetMessageBoxHook([this](const QString& text, const QString& caption, MessageIcon icon) {
      shown.push_back({text, caption, icon});
    });
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;
  ~MessageLog() { SetMessageBoxHook({}); }

  QVector<ShownMessage> shown;
};

}  // namespace kestrava::testing

namespace QTest {
template <>
inline char* toString(const kestrava::testing::ShownMessage& message) {
  return QTest::toString(
      QStringLiteral("[%1 | %2 | %3]")
          .arg(message.caption, message.text)
          .arg(message.icon == kestrava::MessageIcon::kError ? "error" : "no icon"));
}
}  // namespace QTest
