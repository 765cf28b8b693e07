#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "print/print_job.h"

namespace kestrava {

// Exit statuses of the command-line tool.
inline constexpr int kExitPrinted = 0;
inline constexpr int kExitNotice = 1;
inline constexpr int kExitBadInput = 2;

// Runs `kestrava-print` with its arguments (without the program name) and its streams; returns
// the exit status.
int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PortOpener& open_port = PrinterPort::Open);

}  // namespace kestrava
