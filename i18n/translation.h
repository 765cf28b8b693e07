#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrava {

// The catalog name the tools' texts are translated under.
inline constexpr const char* kTextDomain = "kestrava";

// Marks `english` for translation where it is defined; it is translated where it is used.
constexpr const char* ToTranslate(const char* english) { return english; }

// Returns `text` with {1}, {2}… replaced by the arguments in that order; any other brace stays.
std::string Substituted(std::string_view text, std::initializer_list<std::string_view> args);

// Returns the operator's language's form of `english`, or `english` itself where no catalog has
// one. The window never asks, so its texts stay as they are in every language.
std::string Translated(const char* english);

// Returns the translated `english` with its {1}, {2}… filled in afterwards, so that a
// translation may put them in its own order.
template <typename... Args>
std::string Translated(const char* english, const Args&... args) {
  return Substituted(Translated(english), {std::string_view(args)...});
}

}  // namespace kestrava
