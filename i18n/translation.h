#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// The catalog name the tools' texts are translated under.
inline constexpr const char* kTextDomain = "kestrava";

// Marks `english` for translation where it is defined; it is translated where it is used.
constexpr const char* ToTranslate(const char* english) { return english; }

// Returns `text` with {1}, {2}… replaced by the arguments in that order; any other brace stays.
[[nodiscard]] std::string Substituted(std::string_view text,
                                      std::initializer_list<std::string_view> args);

// Returns the operator's language's form of `english`, or `english` itself where no catalog has
// one. The window never asks, so its texts stay as they are in every language.
[[nodiscard]] std::string Translated(const char* english);

// The languages a caller may ask for by name: the operator's own, or one the tools have a catalog
// for whatever the operator's is.
enum class Language { kOperators, kEnglish, kChinese };

// Has Translated() on this thread speak `language` while it lives, so that a server answers each
// request in the language it asked for. Scopes nest.
class ThreadLanguage {
 public:
  explicit ThreadLanguage(Language language);
  ThreadLanguage(const ThreadLanguage&) = delete;
  ThreadLanguage& operator=(const ThreadLanguage&) = delete;
  ~ThreadLanguage();

 private:
  Language previous_;
};

// Returns the language this thread speaks.
Language ThreadsLanguage();

// Returns the language an HTTP Accept-Language header asks for first among those the tools
// speak: Chinese for zh, zh-CN, zh-SG and zh-Hans, English for en and en-*, and the operator's own
// for *, for none of them, or for an empty header.
[[nodiscard]] Language LanguageAskedFor(std::string_view accept_language);

// Returns the translated `english` with its {1}, {2}… filled in afterwards, so that a
// translation may put them in its own order.
template <typename... Args>
[[nodiscard]] std::string Translated(const char* english, const Args&... args) {
  return Substituted(Translated(english), {std::string_view(args)...});
}

}  // namespace kestrava
