#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kestrava {

// Port names, prefixes and device names are matched in any case, in ASCII only: a name's other
// bytes belong to a code page and are compared as they are.
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Tells whether two names are the same but for the case of their ASCII letters.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Tells whether `name` begins with `prefix`, but for the case of their ASCII letters.
inline bool StartsWithIgnoringCase(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && EqualsIgnoringCase(name.substr(0, prefix.size()), prefix);
}

// Returns the name with its ASCII letters in upper case.
inline std::string UpperCase(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
  return upper;
}

// Returns the name with its ASCII letters in lower case, as HTTP's names and language tags are
// compared.
inline std::string LowerCase(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace kestrava
