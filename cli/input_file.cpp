/*
 * Names a tool's input, opens it and words what goes wrong. The constructor takes the input's
 * identity, so RefusalToWrite can compare an output with it whether or not Open has run. Both
 * return nothing on success, else the reason.
 */
#include "cli/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace kestrava {

ToolInput::ToolInput(std::string path, std::string noun, StandardInputFile standard_input)
    : path_(std::move(path)),
      noun_(std::move(noun)),
      name_(FromStandardInput() ? "standard input" : path_) {
  identity_ = FromStandardInput() ? standard_input() : PlainFileIdentity(path_);
}

bool ToolInput::IsOverwrittenBy(const std::optional<FileIdentity>& output) const {
  // Two absent identities compare equal, so an input without one must be ruled out first.
  return identity_ && output == identity_;
}

std::optional<std::string> ToolInput::RefusalToWrite(std::string_view kind,
                                                     const std::string& output,
                                                     const std::optional<FileIdentity>& identity,
                                                     std::string_view doing) const {
  if (!IsOverwrittenBy(identity)) return std::nullopt;
  return "the " + std::string(kind) + " " + output + " is the " + noun_ + " " + name_ +
         " itself; " + std::string(doing) + " into it would destroy it";
}

std::optional<std::string> ToolInput::Open() {
  if (FromStandardInput()) return std::nullopt;
  std::error_code ec;
  // A folder opens as a stream on some systems and only fails when read.
  if (std::filesystem::is_directory(path_, ec)) return std::strerror(EISDIR);
  // Cleared so that an older error is not reported when the open fails without setting errno.
  errno = 0;
  file_.open(path_, std::ios::binary);
  if (file_.is_open()) return std::nullopt;
  return errno != 0 ? std::strerror(errno) : "cannot be opened";
}

std::string CannotRead(const std::string& name) {
  // Saved first, since building the message may change errno; 0 adds no reason.
  const int error = errno;
  return "cannot read " + name + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

}  // namespace kestrava
