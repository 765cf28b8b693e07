#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "print/print_job.h"

namespace kestrava {

// Exit statuses of the command-line tool.
inline constexpr int kExitPrinted = 0;
inline constexpr int kExitNotice = 1;
inline constexpr int kExitBadInput = 2;

// Draws a printer stream as a picture of the receipt into a PNG file `width` dots wide; returns
// false when the file cannot be written, and fills `problems` with what the stream held that this
// tool never sends.
using PreviewWriter = std::function<bool(std::string_view stream, const std::string& png_path,
                                         int width, std::vector<std::string>& problems)>;

// Runs `kestrava-print` with its arguments (without the program name) and its streams; returns
// the exit status. Without a preview writer, --preview is refused.
int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PortOpener& open_port = PrinterPort::Open,
                    const PreviewWriter& write_preview = nullptr);

}  // namespace kestrava
