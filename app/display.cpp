#include "app/display.h"

#include <QString>

#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "encoding/iconv_converter_posix.h"
#include "i18n/translation.h"

namespace kestrava {
namespace {

// What Qt said while the platform was being started.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

std::vector<HeldMessage>& Held() {
  static std::vector<HeldMessage> held;
  return held;
}

// Returns why no display could be opened, as far as the environment tells.
std::string WhyNoDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    return Translated(
        "the window needs a display, and the platform {1} named by "
        "QT_QPA_PLATFORM could not be started",
        platform);
  }
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    return Translated(
        "the window needs a display, and none is named: neither DISPLAY nor WAYLAND_DISPLAY is "
        "set");
  }
  return Translated("the window needs a display, and {1} could not be opened",
                    x11 && *x11 ? x11 : wayland);
}

// Writes a line of UTF-8 in the code set of the operator's locale.
void WriteLine(std::string line) {
  line = "kestrava: " + line + "\n";
  std::string out(line.size() * 4, '\0');
  IconvConverter converter(nl_langinfo(CODESET), "UTF-8");
  char* in = line.data();
  std::size_t in_left = line.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  if (converter.Convert(in, in_left, at, out_left)) {
    out.resize(out.size() - out_left);
  } else {
    out = line;
  }
  for (std::size_t written = 0; written < out.size();) {
    const ssize_t now = ::write(STDERR_FILENO, out.data() + written, out.size() - written);
    if (now <= 0) break;
    written += static_cast<std::size_t>(now);
  }
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    Held().push_back({type, context.file, context.line, context.function, context.category, text});
    return;
  }
  // The only fatal message before the window exists is the platform's, which Qt follows with an
  // abort and a core dump.
  WriteLine(WhyNoDisplay());
  std::_Exit(1);
}

}  // namespace

DisplayRequired::DisplayRequired() : previous_(qInstallMessageHandler(HoldOrEnd)) {}

DisplayRequired::~DisplayRequired() {
  qInstallMessageHandler(previous_);
  for (const HeldMessage& message : std::exchange(Held(), {})) {
    const QMessageLogContext context(message.file, message.line, message.function,
                                     message.category);
    qt_message_output(message.type, context, message.text);
  }
}

}  // namespace kestrava
