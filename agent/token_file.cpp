/*
 * Loads the agent's token, or makes one where the name is free. A file already there is read and
 * checked, and a bad one ends in a failure, not a replacement.
 */
#include "agent/token_file.h"

#include <optional>

#include "i18n/translation.h"

namespace kestrava {

std::optional<std::string> TokenProblem(std::string_view token) {
  // Tested before the loop, which would refuse a line break too, but with a less fitting reason.
  if (token.find_first_of("\r\n") != std::string_view::npos) {
    return Translated("it holds more than one line; a token is one line");
  }
  for (const char c : token) {
    // Bytes beyond ASCII fail whether char is signed (below '!') or unsigned (above '~').
    if (c < '!' || c > '~') {
      return Translated(
          "the token holds a character a request's header cannot carry (a blank, a control "
          "character or one beyond ASCII); use letters, digits and punctuation");
    }
  }
  if (token.size() < kShortestToken) {
    return Translated("the token is shorter than {1} characters, which is guessed too soon",
                      std::to_string(kShortestToken));
  }
  return std::nullopt;
}

Result<AgentToken> LoadOrMakeToken(const std::string& path) {
  if (NameTaken(path)) {
    Result<std::string> read = ReadToken(path);
    if (!read) return Unexpected<Failure>{read.error()};
    std::string token = std::move(read).value();
    // The line end a text editor adds is no part of it.
    if (token.ends_with('\n')) token.pop_back();
    // Newline first, then carriage return, so "abc\r\n" becomes "abc". Just one line end goes: a
    // second stays and is refused by TokenProblem.
    if (token.ends_with('\r')) token.pop_back();
    if (token.empty()) return Unexpected<Failure>{Failure{path, Translated("it holds no token")}};
    if (std::optional<std::string> problem = TokenProblem(token)) {
      return Unexpected<Failure>{Failure{path, *std::move(problem)}};
    }
    return AgentToken{std::move(token), false};
  }
  Result<std::string> token = NewToken();
  if (!token) return Unexpected<Failure>{token.error()};
  if (Result<void> folders = MakeFoldersAbove(path); !folders) {
    return Unexpected<Failure>{folders.error()};
  }
  // If the name was taken since NameTaken looked, this fails and the other file stays.
  if (Result<void> written = WriteNewToken(path, *token); !written) {
    return Unexpected<Failure>{written.error()};
  }
  return AgentToken{std::move(token).value(), true};
}

}  // namespace kestrava
