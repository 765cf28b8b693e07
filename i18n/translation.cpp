/*
 * Fills numbered placeholders in texts and keeps, for each thread, the language its texts are
 * wanted in. LanguageAskedFor turns a header into a Language, a ThreadLanguage holds that choice
 * in a thread-local variable while it lives, and ThreadsLanguage reads it back. A new thread
 * starts with the operator's language, whatever scope its creator is in.
 */
#include "i18n/translation.h"
#include "system/names.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kestrava {

std::string Substituted(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // The length test comes first so that the later ones stay inside the text. One digit is read,
    // so "{10}" stays as it is, as does "{3}" with two arguments.
    if (open == std::string_view::npos || open + 2 >= text.size() || text[open + 2] != '}' ||
        text[open + 1] < '1' || static_cast<std::size_t>(text[open + 1] - '0') > args.size()) {
      // Copies only through the brace, so "{{1}" still has its "{1}" replaced.
      const std::size_t end = open == std::string_view::npos ? text.size() : open + 1;
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    out.append(text.substr(at, open - at));
    // The argument goes straight to the output and is not scanned again: one that holds "{2}"
    // appears literally.
    out.append(args.begin()[text[open + 1] - '1']);
    at = open + 3;
  }
  return out;
}

namespace {

thread_local Language this_threads_language = Language::kOperators;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The language a range names, or nothing for one the tools do not speak.
std::optional<Language> LanguageOfRange(const std::string& range) {
  if (range == "*") return Language::kOperators;
  if (range == "en" || range.starts_with("en-")) return Language::kEnglish;
  for (const char* chinese : {"zh", "zh-cn", "zh-sg", "zh-hans"}) {
    if (range == chinese) return Language::kChinese;
  }
  // Traditional ranges such as zh-tw or zh-hant match nothing here, so "zh-TW, en;q=0.5" gives
  // English.
  if (range.starts_with("zh-hans-")) return Language::kChinese;
  return std::nullopt;
}

}  // namespace

ThreadLanguage::ThreadLanguage(Language language) : previous_(this_threads_language) {
  this_threads_language = language;
}

ThreadLanguage::~ThreadLanguage() { this_threads_language = previous_; }

Language ThreadsLanguage() { return this_threads_language; }

Language LanguageAskedFor(std::string_view accept_language) {
  struct Asked {
    Language language;
    double weight;
  };
  std::vector<Asked> asked;
  while (!accept_language.empty()) {
    const std::size_t comma = accept_language.find(',');
    std::string_view item = accept_language.substr(0, comma);
    // The item is cut off before it is examined, so each continue below still moves on.
    accept_language =
        comma == std::string_view::npos ? std::string_view() : accept_language.substr(comma + 1);
    double weight = 1.0;
    if (const std::size_t semicolon = item.find(';'); semicolon != std::string_view::npos) {
      const std::string_view parameter = Trimmed(item.substr(semicolon + 1));
      item = item.substr(0, semicolon);
      if (parameter.starts_with("q=")) {
        const std::string value(parameter.substr(2));
        char* end = nullptr;
        weight = std::strtod(value.c_str(), &end);
        // An empty number or trailing characters drop the range instead of leaving it at weight 1.
        if (end == value.c_str() || *end != '\0' || weight < 0 || weight > 1) continue;
      }
    }
    // A weight of 0 says "not this one".
    if (weight <= 0) continue;
    if (const std::optional<Language> language = LanguageOfRange(LowerCase(Trimmed(item)))) {
      asked.push_back({*language, weight});
    }
  }
  // The first of the heaviest: ranges of equal weight are taken in the order they came.
  std::stable_sort(asked.begin(), asked.end(),
                   [](const Asked& a, const Asked& b) { return a.weight > b.weight; });
  return asked.empty() ? Language::kOperators : asked.front().language;
}

}  // namespace kestrava
