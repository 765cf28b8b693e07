#include "cli/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace kestrava {

ToolInput::ToolInput(std::string path, StandardInputFile standard_input)
    : path_(std::move(path)), name_(FromStandardInput() ? "standard input" : path_) {
  identity_ = FromStandardInput() ? standard_input() : PlainFileIdentity(path_);
}

bool ToolInput::IsOverwrittenBy(const std::optional<FileIdentity>& output) const {
  return identity_ && output == identity_;
}

std::optional<std::string> ToolInput::Open() {
  if (FromStandardInput()) return std::nullopt;
  std::error_code ec;
  // A folder opens as a stream on some systems and only fails when read.
  if (std::filesystem::is_directory(path_, ec)) return std::strerror(EISDIR);
  errno = 0;
  file_.open(path_, std::ios::binary);
  if (file_.is_open()) return std::nullopt;
  return errno != 0 ? std::strerror(errno) : "cannot be opened";
}

std::string CannotRead(const std::string& name) {
  const int error = errno;
  return "cannot read " + name + (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

}  // namespace kestrava
