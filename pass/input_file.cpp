/*
 * Settles at construction which plain file, if any, the input is, so that an output naming that
 * same file can be refused without the input being opened. A named input must be opened before its
 * stream is read, because until then the stream has no buffer. Standard input needs no opening.
 */
#include "pass/input_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "i18n/translation.h"

namespace kestrava {

// FromStandardInput reads path_, so path_ must be declared before name_.
ToolInput::ToolInput(std::string path, const StandardInputFile& standard_input)
    : path_(std::move(path)), name_(FromStandardInput() ? Translated("standard input") : path_) {
  identity_ = FromStandardInput() ? standard_input() : PlainFileIdentity(path_);
}

std::optional<std::string> ToolInput::RefuseToOverwrite(
    Output output, const std::string& output_name,
    const std::optional<FileIdentity>& output_identity) const {
  // When either side has no identity nothing matches, and the output is allowed.
  if (!identity_ || output_identity != identity_) return std::nullopt;
  switch (output) {
    case Output::kPreview:
      return Translated("the preview {1} is the input {2} itself; drawing into it would destroy it",
                        output_name, name_);
    case Output::kPort:
      return Translated("the port {1} is the input {2} itself; printing into it would destroy it",
                        output_name, name_);
    case Output::kPicture:
      return Translated(
          "the picture {1} is the stream {2} itself; drawing into it would destroy it", output_name,
          name_);
  }
  return std::nullopt;
}

Result<void> ToolInput::Open() {
  if (FromStandardInput()) return {};
  std::error_code ec;
  // A folder opens as a stream on some systems and only fails when read.
  const std::filesystem::path native = NativePath(path_);
  // With ec a failed look-up gives false instead of throwing, and the open below then finds the
  // reason.
  if (std::filesystem::is_directory(native, ec)) {
    return Fail(Translated("cannot read {1}: {2}", name_, std::strerror(EISDIR)));
  }
  // Cleared so that an older error is not given as the reason.
  errno = 0;
  buffer_ = OpenInputFile(native);
  if (buffer_) {
    // Setting the buffer also clears the bad state the stream has while it has none.
    file_.rdbuf(buffer_.get());
    return {};
  }
  return Fail(
      Translated("cannot read {1}: {2}", name_,
                 errno != 0 ? std::string(std::strerror(errno)) : Translated("cannot be opened")));
}

std::string CannotRead(const std::string& name) {
  // Saved first, since translating may change errno.
  const int error = errno;
  return error != 0 ? Translated("cannot read {1}: {2}", name, std::strerror(error))
                    : Translated("cannot read {1}", name);
}

}  // namespace kestrava
