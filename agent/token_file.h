#pragma once

#include <string>

#include "system/result.h"

namespace kestrava {

// The token a request must carry, and whether the agent made it now.
struct AgentToken {
  std::string token;
  bool made = false;
};

// Reads the token from the file at `path` (UTF-8), its line end aside; where no such file is,
// makes it with a new random token that only this user may read. A file without a token is a
// failure, never a token that anyone could guess.
Result<AgentToken> LoadOrMakeToken(const std::string& path);

// Returns a new random token: 32 bytes from the system's generator, in hexadecimal.
Result<std::string> NewToken();

// The platform's part, one file each.
// Tells whether anything holds the name `path`.
bool NameTaken(const std::string& path);
// Reads a token file that exists, whole.
Result<std::string> ReadToken(const std::string& path);
// Makes the file with `token` for this user alone, failing where anything holds the name.
Result<void> WriteNewToken(const std::string& path, const std::string& token);

}  // namespace kestrava
