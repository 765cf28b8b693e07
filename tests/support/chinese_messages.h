#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "i18n/language.h"
#include "support/fixture.h"

namespace kestrava::testing {

// Has this process speak Simplified Chinese for one test, as LC_ALL=zh_CN.UTF-8 would, with the
// tools' catalogs from the build tree and the locale the tests make in KESTRAVA_TEST_LOCALES.
// Back to C at the end.
class ChineseMessages {
 public:
  ChineseMessages() : language_(Saved("LANGUAGE")), all_(Saved("LC_ALL")), path_(Saved("LOCPATH")) {
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    setenv("LOCPATH", KESTRAVA_TEST_LOCALES, 1);
    UseTheUsersLanguage();
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    ready_ = now && std::string(now) == "zh_CN.UTF-8";
  }
  ChineseMessages(const ChineseMessages&) = delete;
  ChineseMessages& operator=(const ChineseMessages&) = delete;
  ~ChineseMessages() {
    Restore("LANGUAGE", language_);
    Restore("LC_ALL", all_);
    Restore("LOCPATH", path_);
    std::setlocale(LC_MESSAGES, "C");
  }

  // Tells whether the system has the locale, so that the texts are Chinese.
  bool Ready() const { return ready_; }

 private:
  static std::optional<std::string> Saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> language_;
  std::optional<std::string> all_;
  std::optional<std::string> path_;
  bool ready_ = false;
};

}  // namespace kestrava::testing

#define KESTRAVA_NEEDS_CHINESE(chinese)                                      \
  if (!(chinese).Ready())                                                    \
  KESTRAVA_FIXTURE_MISSING("no zh_CN.UTF-8 locale in " KESTRAVA_TEST_LOCALES \
                           " (localedef -i zh_CN -f UTF-8 FOLDER/zh_CN.UTF-8 makes one)")
