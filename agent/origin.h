#pragma once

#include <string>
#include <string_view>

#include "system/result.h"

namespace kestrava {

// Returns `origin` as a browser sends it in an Origin header: its scheme and host in lower case,
// without the scheme's own port (80 for http, 443 for https). Fails, saying the form to use, for
// what no browser sends: a path, a user, a host ending in a dot, no scheme or no host.
Result<std::string> NormalOrigin(std::string_view origin);

// Tells whether `origin` is an origin as a browser sends it: SCHEME://HOST[:PORT], no path.
[[nodiscard]] bool IsOrigin(std::string_view origin);

}  // namespace kestrava
