/*
 * Turns a captured printer stream into a text dump, a PNG picture or both. Arguments are parsed
 * first, then the picture's target is compared with the input before the input is opened, and the
 * stream is read into memory under a size limit. The dump goes to standard output, while errors
 * and drawing warnings go to standard error, and a failure ends the run with its exit status.
 */
#include "cli/preview_command.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "cli/options.h"
#include "device/file_identity.h"
#include "i18n/translation.h"
#include "preview/dump.h"
#include "preview/render.h"

namespace kestrava {
namespace {

// ReadPreviewMessages recognises this program's lines by kPreviewProgramName, so the two spellings
// must stay equal or a parent process would drop its errors and warnings.
constexpr std::string_view kProgram = "kestrava-preview";

constexpr const char* kDescription = ToTranslate(
    "Shows what a receipt printer would make of STREAM, a file that kestrava-print (or the "
    "window) wrote when given a file name as its port.");

constexpr const char* kFooter = ToTranslate(
    R"(Anything in the stream that Kestrava never sends is flagged in the dump and reported on
standard error with --png. A picture is written whole or not at all.

Exit status: 0 done; 2 wrong arguments, a file that cannot be read or written, a stream larger
than 8 MiB, a receipt too long for a picture, or a picture that would overwrite its own stream.)");

// Reads at most one byte more than the limit, so that a stream over it is told from one at it;
// fails when `name` cannot be read.
Result<std::string> ReadBounded(std::istream& source, std::size_t limit, const std::string& name) {
  errno = 0;
  std::string stream;
  char chunk[65536];
  // The limit is tested between chunks: at exactly 8 MiB another read still runs, so the result
  // can pass the limit by up to 65536 bytes. A short last chunk fails the read but has a count
  // above 0, so it is kept.
  while (stream.size() <= limit && source.read(chunk, sizeof chunk).gcount() > 0) {
    stream.append(chunk, static_cast<std::size_t>(source.gcount()));
  }
  // Reaching the end sets only the end and fail bits; bad() singles out a real input error.
  if (source.bad()) return Fail(CannotRead(name));
  return stream;
}

}  // namespace

PreviewWriter DrawInThisProcess() {
  return [](std::string_view stream, const std::string& png_path, int width,
            std::vector<std::string>& problems) -> Result<void> {
    // A picture too large for memory is said as any failure is, not left to end the program.
    try {
      return WritePreviewPng(stream, png_path, width, problems);
    } catch (const std::exception& error) {
      return Fail(error.what());
    }
  };
}

int RunPreviewCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, const PreviewCommandSeams& seams) {
  std::string stream_path;
  std::string png_path;
  bool dump = false;
  int width = 0;

  CommandLine command_line{
      std::string(kProgram), Translated(kDescription), Translated(kFooter), {}, seams.help_width};
  command_line.options = {
      {"STREAM", Translated("the printer stream to show; - for standard input"), &stream_path, "",
       nullptr, true},
      {"--dump", Translated("explains the stream element by element (the default without --png)"),
       &dump},
      {"--png", Translated("draws the receipt as dots on paper"), &png_path, "OUT.png"},
      PaperWidthOption(width, Translated("the paper's printable width in dots")),
  };
  const ParsedArguments parsed = ParseArguments(command_line, args, out, err);
  if (parsed.done) return *parsed.done;
  // Counted rather than judged by `png_path`, so that an empty name is a usage error and does not
  // quietly turn into a dump.
  const bool draw = parsed.Count("--png") > 0;
  if (draw && png_path.empty()) {
    return UsageError(kProgram, Translated("--png: the picture needs a name"), err);
  }

  ToolInput input(stream_path, seams.standard_input);
  // Saving the picture replaces its file, which would lose the stream itself.
  if (draw && input.IsOverwrittenBy(PlainFileIdentity(png_path))) {
    err << kProgram << ": "
        << Translated("the picture {1} is the stream {2} itself; drawing into it would destroy it",
                      png_path, input.Name())
        << "\n";
    return kExitBadInput;
  }
  if (const Result<void> opened = input.Open(); !opened) {
    err << kProgram << ": "
        << Translated("cannot read {1}: {2}", input.Name(), opened.error().reason) << "\n";
    return kExitBadInput;
  }
  const Result<std::string> stream =
      ReadBounded(input.Stream(in), kMaxPreviewStreamBytes, input.Name());
  if (!stream) {
    err << kProgram << ": " << stream.error().reason << "\n";
    return kExitBadInput;
  }
  // Strictly greater, so a stream of exactly the limit passes.
  if (stream->size() > kMaxPreviewStreamBytes) {
    err << kProgram << ": "
        << Translated("{1} is larger than {2} MiB, more than any receipt's stream", input.Name(),
                      std::to_string(kMaxPreviewStreamBytes / (1024 * 1024)))
        << "\n";
    return kExitBadInput;
  }
  // The dump comes before the drawing, so --dump with --png still gives its text when the picture
  // fails.
  if (dump || !draw) out << DumpStream(ParseStream(*stream));
  if (draw) {
    std::vector<std::string> problems;
    if (const Result<void> drawn = DrawInThisProcess()(*stream, png_path, width, problems);
        !drawn) {
      err << kProgram << ": " << drawn.error().reason << "\n";
      return kExitBadInput;
    }
    // Problems are only warnings: the picture has been written and the exit status stays 0.
    for (const std::string& problem : problems) err << WarningLine(kProgram, problem) << "\n";
  }
  return kExitPrinted;
}

}  // namespace kestrava
