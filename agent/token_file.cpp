#include "agent/token_file.h"

#include <fstream>
#include <iterator>

#include "i18n/translation.h"

namespace kestrava {

Result<AgentToken> LoadOrMakeToken(const std::string& path) {
  if (NameTaken(path)) {
    Result<std::string> read = ReadToken(path);
    if (!read) return Unexpected<Failure>{read.error()};
    std::string token = std::move(read).value();
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ' ||
                              token.back() == '\t')) {
      token.pop_back();
    }
    if (token.empty()) return Unexpected<Failure>{Failure{path, Translated("it holds no token")}};
    return AgentToken{std::move(token), false};
  }
  Result<std::string> token = NewToken();
  if (!token) return Unexpected<Failure>{token.error()};
  if (Result<void> written = WriteNewToken(path, *token); !written) {
    return Unexpected<Failure>{written.error()};
  }
  return AgentToken{std::move(token).value(), true};
}

}  // namespace kestrava
