#include "i18n/translation.h"

namespace kestrava {

std::string Substituted(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos || open + 2 >= text.size() || text[open + 2] != '}' ||
        text[open + 1] < '1' || static_cast<std::size_t>(text[open + 1] - '0') > args.size()) {
      const std::size_t end = open == std::string_view::npos ? text.size() : open + 1;
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(args.begin()[text[open + 1] - '1']);
    at = open + 3;
  }
  return out;
}

}  // namespace kestrava
