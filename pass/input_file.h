#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "device/file_identity.h"
#include "system/result.h"

#include <filesystem>

namespace kestrava {

// Tells which plain file standard input reads, if any.
using StandardInputFile = std::function<std::optional<FileIdentity>()>;

// The input both tools read: a file named on the command line, or standard input for "-".
class ToolInput {
 public:
  ToolInput(std::string path, const StandardInputFile& standard_input);

  bool FromStandardInput() const { return path_ == "-"; }
  // Returns how messages name the input: its path, or "standard input" in the user's language.
  const std::string& Name() const { return name_; }

  // What a tool writes that may be the input's own file.
  enum class Output {
    kPreview,  // kestrava-print's picture of the pass
    kPort,     // kestrava-print's port, when it names a plain file
    kPicture,  // kestrava-preview's picture of the stream
  };
  // Returns why the tool refuses to write `output`, named `output_name`, when writing it would
  // destroy the input, whatever the spelling of either: another path, a link, /dev/stdin or
  // standard input redirected from it. Nothing when it may be written.
  [[nodiscard]] std::optional<std::string> RefuseToOverwrite(
      Output output, const std::string& output_name,
      const std::optional<FileIdentity>& output_identity) const;

  // Opens a named input for reading bytes, or says why it cannot be read: "cannot read NAME: "
  // and the system's words.
  Result<void> Open();

  // Returns the stream to read: the opened file, or `standard_input`.
  std::istream& Stream(std::istream& standard_input) {
    return FromStandardInput() ? standard_input : file_;
  }

 private:
  std::string path_;
  std::string name_;
  std::optional<FileIdentity> identity_;
  std::unique_ptr<std::streambuf> buffer_;
  std::istream file_{nullptr};
};

// Opens a named input for reading bytes, the platform's own way; nothing, with errno set, when it
// cannot be opened. Elsewhere than on Windows a signal that stops the pass ends the wait for more
// of a slow input (a pipe named as the file).
std::unique_ptr<std::streambuf> OpenInputFile(const std::filesystem::path& path);

// Returns "cannot read NAME: REASON", REASON being the system's words for the last failure, for
// a stream that failed while being read.
std::string CannotRead(const std::string& name);

}  // namespace kestrava
