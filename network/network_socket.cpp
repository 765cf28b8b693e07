/*
 * Puts socket errors and addresses into words for messages, and builds a listening socket and a
 * deadline countdown from simpler calls. Nothing here keeps state between calls. An address that
 * cannot be written out becomes "?" rather than an error, while Listen hands its failures back for
 * the caller to describe.
 */
#include "network/network_socket.h"

#include <algorithm>
#include <string_view>

#ifndef _WIN32
#include <netinet/in.h>
#endif

#include "i18n/translation.h"

namespace kestrava::net {
namespace {

// How the system names an interface in an address's scope.
#ifdef _WIN32
constexpr std::string_view kInterfaceExample = "12";
#else
constexpr std::string_view kInterfaceExample = "eth0";
#endif

}  // namespace

bool IsLinkLocalWithoutInterface(const sockaddr* address) {
  // The family must be checked first, since the cast below is valid only for an IPv6 address.
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  // Scope 0 means no interface was given: fe80::1 alone matches, fe80::1%eth0 does not.
  return IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) && v6->sin6_scope_id == 0;
}

std::string Describe(const SocketError& error) {
  switch (error.kind) {
    case SocketError::Kind::kRefused:
      return Translated("connection refused");
    case SocketError::Kind::kTimedOut:
      return Translated("the connection timed out");
    case SocketError::Kind::kReset:
      return Translated("the printer reset the connection");
    case SocketError::Kind::kClosed:
      return Translated("the printer closed the connection");
    case SocketError::Kind::kInterrupted:
      return Translated("interrupted");
    case SocketError::Kind::kNoInterface:
      return Translated("the link-local address {1} needs its interface, as in [{1}%{2}]",
                        error.text, kInterfaceExample);
    // The system's own words are passed on untranslated.
    case SocketError::Kind::kOther:
      break;
  }
  return error.text;
}

std::string NumericHost(const sockaddr* address, std::size_t length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "?";
  }
  return host;
}

std::string EndpointName(const sockaddr* address, std::size_t length) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  const std::string named(host);
  // An IPv6 host has colons of its own, so brackets set the port apart: "::1" and "9100" give
  // "[::1]:9100".
  return (named.find(':') != std::string::npos ? "[" + named + "]" : named) + ":" + service;
}

// Returns a wait as the messages say it: "60 s", or "300 ms" for a wait of no whole seconds.
// Binding and listening are each the platform's own; listening on a bound socket is not.
Result<Socket, SocketError> Socket::Listen(const addrinfo& address) {
  Result<Socket, SocketError> socket = Bind(address);
  if (!socket) return socket;
  // On failure the bound socket is closed as it goes out of scope, which gives up the address.
  if (Result<void, SocketError> listening = socket->StartListening(); !listening) {
    return Unexpected{listening.error()};
  }
  return socket;
}

int MillisecondsLeft(Clock::time_point deadline) {
  // The cast drops fractions, so 0.9 ms left gives 0: a caller that must know the deadline has
  // passed compares the times, as ServeNext does.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace kestrava::net
