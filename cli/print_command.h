#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/file_identity.h"
#include "print/print_job.h"

namespace kestrava {

// Exit statuses of the command-line tools.
inline constexpr int kExitPrinted = 0;
inline constexpr int kExitNotice = 1;
inline constexpr int kExitBadInput = 2;

// Draws a printer stream as a picture of the receipt into a PNG file `width` dots wide; returns
// false when the file cannot be written, and fills `problems` with what the stream held that this
// tool never sends.
using PreviewWriter = std::function<bool(std::string_view stream, const std::string& png_path,
                                         int width, std::vector<std::string>& problems)>;

// What `kestrava-print` reaches outside its arguments and streams; tests put their own in.
struct PrintCommandSeams {
  PortOpener open_port = OpenPrinterPort;
  // Without one, --preview is refused.
  PreviewWriter write_preview;
  // The plain file that standard input reads, so that printing never empties its own input.
  std::function<std::optional<FileIdentity>()> standard_input = [] {
    return std::optional<FileIdentity>();
  };
};

// Runs `kestrava-print` with its arguments (without the program name) and its streams; returns
// the exit status.
int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PrintCommandSeams& seams = {});

}  // namespace kestrava
