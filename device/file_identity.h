#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// What makes a plain file itself, whatever the spelling of the path that reaches it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Returns a path as the tools take it (UTF-8 on Windows, the system's bytes elsewhere) as this
// platform's file calls take it: UTF-16 on Windows, in its long form where the plain form is too
// short for it.
std::filesystem::path NativePath(std::string_view path);

// Returns the identity of the plain file at `path`, or nothing when there is no plain file there.
std::optional<FileIdentity> PlainFileIdentity(const std::string& path);

// Returns the identity of the plain file that standard input reads, or nothing when it reads
// something else (a terminal, a pipe).
std::optional<FileIdentity> StandardInputIdentity();

// Returns the identity of the plain file that printing to `port_name` would empty and write, or
// nothing when the name leads to no existing plain file.
std::optional<FileIdentity> PortFileIdentity(std::string_view port_name);

// Returns what a local port name leads to, one text for one device, pipe or file whatever the
// spelling: LPT1, lpt1, PRN and /dev/lp0 alike, x.prn and ./x.prn alike. A file that does not
// exist yet has the identity it will have once a pass makes it.
[[nodiscard]] std::string LocalPortIdentity(std::string_view name);

}  // namespace kestrava
