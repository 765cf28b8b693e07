#include "pass/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "i18n/translation.h"

namespace kestrava {

ToolInput::ToolInput(std::string path, StandardInputFile standard_input)
    : path_(std::move(path)), name_(FromStandardInput() ? Translated("standard input") : path_) {
  identity_ = FromStandardInput() ? standard_input() : PlainFileIdentity(path_);
}

bool ToolInput::IsOverwrittenBy(const std::optional<FileIdentity>& output) const {
  return identity_ && output == identity_;
}

Result<void> ToolInput::Open() {
  if (FromStandardInput()) return {};
  std::error_code ec;
  // A folder opens as a stream on some systems and only fails when read.
  const std::filesystem::path native = NativePath(path_);
  if (std::filesystem::is_directory(native, ec)) {
    return Fail(Translated("cannot read {1}: {2}", name_, std::strerror(EISDIR)));
  }
  errno = 0;
  buffer_ = OpenInputFile(native);
  if (buffer_) {
    file_.rdbuf(buffer_.get());
    return {};
  }
  return Fail(
      Translated("cannot read {1}: {2}", name_,
                 errno != 0 ? std::string(std::strerror(errno)) : Translated("cannot be opened")));
}

std::string CannotRead(const std::string& name) {
  const int error = errno;
  return error != 0 ? Translated("cannot read {1}: {2}", name, std::strerror(error))
                    : Translated("cannot read {1}", name);
}

}  // namespace kestrava
