#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "pass/input_file.h"
#include "pass/preview_writer.h"

namespace kestrava {

// What `kestrava-preview` reaches outside its arguments and streams; tests put their own in.
struct PreviewCommandSeams {
  // The plain file that standard input reads, so that a picture never replaces its own stream.
  StandardInputFile standard_input = [] { return std::optional<FileIdentity>(); };
  // How many columns the help is wrapped to: the terminal's, where the program runs in one.
  std::size_t help_width = kHelpWidth;
  // How long a virtual printer gives each job, when not its own limit: a sender that never ends
  // holds the next ones back no longer than this.
  std::optional<std::chrono::milliseconds> job_time;
  // Where a virtual printer's lines go, each whole with its break, from a writer of its own; the
  // streams the command is given where these are empty. False: the line could not be written.
  std::function<bool(const std::string& line)> output_line;
  std::function<bool(const std::string& line)> error_line;
};

// Runs `kestrava-preview` with its arguments (without the program name) and its streams; a
// STREAM of "-" is read from `in`. Returns the exit status.
int RunPreviewCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, const PreviewCommandSeams& seams = {});

// Returns a preview writer that draws in this process, as kestrava-preview does.
PreviewWriter DrawInThisProcess();

}  // namespace kestrava
