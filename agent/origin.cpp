/*
 * Brings an origin to one spelling, so that two forms of it can be compared as text, or fails with
 * a message. The text is cut into scheme, host with port, and path; scheme and host are put in
 * lower case, and a scheme's usual port is dropped. IsOrigin accepts just what NormalOrigin does.
 */
#include "agent/origin.h"

#include "i18n/translation.h"
#include "port/port_address.h"
#include "system/names.h"

namespace kestrava {
namespace {

bool IsSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The port a scheme's origins leave out, or 0.
int SchemesPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

}  // namespace

Result<std::string> NormalOrigin(std::string_view origin) {
  const auto not_an_origin = [origin] {
    return Fail(Translated("{1}: not an origin (SCHEME://HOST[:PORT], without a path)", origin));
  };
  const std::size_t colon = origin.find("://");
  // The origin "null" ends here, having no "://", and so does a text with nothing before it.
  if (colon == std::string_view::npos || colon == 0) return not_an_origin();
  const std::string scheme = LowerCase(origin.substr(0, colon));
  for (const char c : scheme) {
    if (!IsSchemeCharacter(c)) return not_an_origin();
  }
  std::string_view rest = origin.substr(colon + 3);
  std::string_view path;
  // Cut off before the host is parsed, so that of till:8080/a only till:8080 is read as host and
  // port.
  if (const std::size_t slash = rest.find_first_of("/?#"); slash != std::string_view::npos) {
    path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  const std::optional<NetworkPrinter> host = ParseHostAndPort(rest, 0, true);
  if (!host || host->host.empty() || rest.find('@') != std::string_view::npos) {
    return not_an_origin();
  }
  const bool v6 = host->host.find(':') != std::string::npos;
  std::string name = LowerCase(host->host);
  const bool dot = name.ends_with('.');
  while (name.ends_with('.')) name.pop_back();
  std::string normal = scheme + "://" + (v6 ? "[" + name + "]" : name);
  // Read with no port of its own as 0.
  if (host->port != 0 && host->port != SchemesPort(scheme)) {
    // With https, 443 is left out and 8443 is kept; a scheme without a known port keeps 443 too.
    normal += ":" + std::to_string(host->port);
  }
  // A browser sends neither a path nor a host's closing dot: such an origin would match nothing.
  if (!path.empty() || dot) {
    return Fail(
        Translated("{1}: a browser sends no path and no closing dot in an origin; write "
                   "it as {2}",
                   origin, normal));
  }
  return normal;
}

bool IsOrigin(std::string_view origin) { return NormalOrigin(origin).ok(); }

}  // namespace kestrava
