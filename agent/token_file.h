#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/result.h"

namespace kestrava {

// The token a request must carry, and whether the agent made it now.
struct AgentToken {
  std::string token;
  bool made = false;
};

// The shortest token the agent takes: a shorter one is guessed too soon.
inline constexpr std::size_t kShortestToken = 16;

// Reads the token from the file at `path` (UTF-8), its line end aside; where no such file is,
// makes it, and the folders above it, with a new random token that only this user may read. The
// file is taken as a private key is: a file others may read or write, one that is not a plain
// file (a link, a pipe), and a token that is short or that a header cannot carry are refused,
// with what to do.
Result<AgentToken> LoadOrMakeToken(const std::string& path);

// Returns why `token` cannot be the agent's, or nothing: too short, more than one line, or a
// character other than the visible ASCII ones a header carries as they are.
std::optional<std::string> TokenProblem(std::string_view token);

// Returns a new random token: 32 bytes from the system's generator, in hexadecimal.
Result<std::string> NewToken();

// The platform's part, one file each.
// Tells whether anything holds the name `path`.
bool NameTaken(const std::string& path);
// Reads a token file that exists, whole, refusing one that is no plain file of this user's
// alone.
Result<std::string> ReadToken(const std::string& path);
// Makes the folders above `path` that are missing, for this user alone.
Result<void> MakeFoldersAbove(const std::string& path);
// Makes the file with `token` for this user alone, failing where anything holds the name.
Result<void> WriteNewToken(const std::string& path, const std::string& token);

}  // namespace kestrava
