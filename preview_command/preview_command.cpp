#include "preview_command/preview_command.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>

#include "cli/options.h"
#include "cli/paper_width_option.h"
#include "cli/preview_program.h"
#include "console/console_output.h"
#include "device/file_identity.h"
#include "encoding/codepage.h"
#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "listener/virtual_printer.h"
#include "log/line_output.h"
#include "preview/dump.h"
#include "render/render.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = kPreviewProgramName;

constexpr const char* kDescription = ToTranslate(
    "Shows what a receipt printer would make of STREAM, a file that kestrava-print (or the "
    "window) wrote when given a file name as its port; or, with --listen, is a printer on the "
    "network that prints every receipt it is sent as a picture.");

// Where a virtual printer listens unless told otherwise: this machine alone, at the raw port.
constexpr std::string_view kDefaultListenAddress = "tcp://127.0.0.1:9100";

constexpr const char* kFooter = ToTranslate(
    R"(Anything in the stream that Kestrava never sends is flagged in the dump and reported on
standard error with --png. A picture is written whole or not at all.

With --listen, each connection is one job: read to the sender's end of stream, its bytes
stored in --into as job-NNNNNN.prn, flushed to disk, and only then closed, so that the sender
knows it arrived; then drawn beside them as job-NNNNNN.png and job-NNNNNN.txt. A job that cannot
be stored (larger than {2}, not ended within {3}, past {4} at once) is refused with a reset.
One line a job goes to standard output, and a summary when {1} ends it.

Exit status: 0 done; 2 wrong arguments, a file that cannot be read or written, a stream larger
than {2}, a receipt too long for a picture, a picture that would overwrite its own stream, or
an address that cannot be listened on.)");

// The most jobs --keep keeps: any count a folder could hold, well within what an int holds.
constexpr int kMostKept = 999'999'999;

// How long the end waits for the last lines to be taken by their reader: a reader that takes
// none costs them, never the end itself.
constexpr std::chrono::milliseconds kLastLinesWait{300};

// Reads at most one byte more than the limit, so that a stream over it is told from one at it;
// fails when `name` cannot be read.
Result<std::string> ReadBounded(std::istream& source, std::size_t limit, const std::string& name) {
  errno = 0;
  std::string stream;
  char chunk[65536];
  while (stream.size() <= limit && source.read(chunk, sizeof chunk).gcount() > 0) {
    stream.append(chunk, static_cast<std::size_t>(source.gcount()));
  }
  if (source.bad()) return Fail(CannotRead(name));
  return stream;
}

// Serves as a virtual printer until a signal stops it; returns the exit status.
ExitStatus Listen(const std::string& address, const std::string& into, int keep, int width,
                  std::ostream& out, std::ostream& err, const PreviewCommandSeams& seams) {
  const std::optional<NetworkPrinter> printer = ParseNetworkPrinter(address, true);
  if (!printer) {
    return UsageError(
        kProgram, Translated("--listen: {1}: not a network address (tcp://HOST[:PORT])", address),
        err);
  }
  // The folder's name is the system's, in the terminal's code set already: taken into this
  // program's own text, it goes out once, as it came.
  const std::string folder = FromTerminalText(into);
  VirtualPrinterOptions options;
  options.address = *printer;
  options.into = NativePath(into);
  options.into_name = folder;
  options.keep = static_cast<std::size_t>(keep);
  options.width = width;
  if (seams.job_time) options.job_time = *seams.job_time;
  // Armed before the port is taken: from here on a signal ends the run with its summary.
  PassInterruption interruption;
  interruption.Arm();
  Result<VirtualPrinter> printer_opened = VirtualPrinter::Open(options, PassInterruptedFlag());
  if (!printer_opened) {
    err << kProgram << ": " << printer_opened.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  // Its lines go out on writers of their own, so that a reader that stops reading or goes away
  // never holds up the serving, nor the end a signal asks for.
  const auto to = [](std::ostream& stream) {
    return [&stream](const std::string& line) {
      return static_cast<bool>(stream << line << std::flush);
    };
  };
  LineOutput said(seams.output_line ? seams.output_line : to(out));
  LineOutput notices(seams.error_line ? seams.error_line : to(err));
  for (const std::string& skipped : printer_opened->Skipped()) {
    notices.Write(std::string(kProgram) + ": " + skipped + "\n");
  }
  notices.Write(std::string(kProgram) + ": " +
                Translated("listening on {1}; jobs go to {2}", printer_opened->Address(), folder) +
                "\n");
  const ServedJobs served = printer_opened->Serve(
      PassInterruptedFlag(),
      [&said](const JobRecord& job) { said.Write(JobLine(job, TimeOfDay()) + "\n"); });
  // Noticing the signal ends what the interruption does to wake a pass that waits.
  static_cast<void>(PassInterrupted());
  said.Write(ServedLine(served) + "\n");
  static_cast<void>(said.Flush(kLastLinesWait));
  static_cast<void>(notices.Flush(std::chrono::milliseconds(0)));
  return ExitStatus::kPrinted;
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

namespace {

// What kestrava-preview was asked to do.
struct PreviewOptions {
  std::string stream_path;
  std::string png_path;
  bool dump = false;
  int width = 0;
  std::string listen;
  std::string into;
  int keep = 0;
};

CommandLine PreviewCommandLine(PreviewOptions& options, std::size_t help_width) {
  CommandLine command_line{
      std::string(kProgram),
      Translated(kDescription),
      Translated(kFooter, EventsThatStopAPass(), SizeText(kMaxPreviewStreamBytes),
                 WaitText(kJobTime), std::to_string(kMostJobsAtOnce)),
      {},
      help_width};
  command_line.options = {
      {"STREAM", Translated("the printer stream to show; - for standard input"),
       &options.stream_path},
      {"--dump", Translated("explains the stream element by element (the default without --png)"),
       &options.dump},
      {"--png", Translated("draws the receipt as dots on paper"), &options.png_path, "OUT.png"},
      PaperWidthOption(options.width, Translated("the paper's printable width in dots")),
      {"--listen",
       Translated("is a raw network printer at ADDRESS (default {1}, this machine alone; port "
                  "9100 unless given) instead of showing a STREAM",
                  kDefaultListenAddress),
       &options.listen, "[ADDRESS]", nullptr, false, std::string(kDefaultListenAddress)},
      {"--into", Translated("the folder --listen stores its jobs in; made when missing"),
       &options.into, "DIR"},
      {"--keep", Translated("keeps only the newest N jobs in --into (default 0: every job)"),
       &options.keep, "N",
       [](const std::string& value) -> std::string {
         // Any count of jobs a folder could hold, well within what an int holds.
         if (IsWholeNumberIn(value, 0, kMostKept)) return {};
         if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
           return Translated("{1} is more than the most jobs it keeps, {2}", value,
                             std::to_string(kMostKept));
         }
         return Translated("{1} is not a whole number of jobs", value);
       }},
  };
  return command_line;
}

// Returns why the options given cannot go together, or nothing: showing a stream and listening
// each take options of their own.
std::optional<std::string> WrongCombination(const ParsedArguments& parsed,
                                            const PreviewOptions& options) {
  if (parsed.Count("--listen") > 0) {
    for (const char* showing_only : {"STREAM", "--dump", "--png"}) {
      if (parsed.Count(showing_only) > 0) return Translated("--listen takes no {1}", showing_only);
    }
    if (options.into.empty()) return Translated("--listen: no --into folder given");
    return std::nullopt;
  }
  for (const char* listening_only : {"--into", "--keep"}) {
    if (parsed.Count(listening_only) > 0)
      return Translated("{1} goes with --listen", listening_only);
  }
  if (parsed.Count("STREAM") == 0) return Translated("{1} is missing", "STREAM");
  if (parsed.Count("--png") > 0 && options.png_path.empty()) {
    return Translated("--png: the picture needs a name");
  }
  return std::nullopt;
}

// Shows a printer stream as its dump, its picture or both; returns the exit status.
ExitStatus ShowStream(const PreviewOptions& options, bool draw, std::istream& in, std::ostream& out,
                      std::ostream& err, const PreviewCommandSeams& seams) {
  ToolInput input(options.stream_path, seams.standard_input);
  // Saving the picture replaces its file, which would lose the stream itself.
  if (const std::optional<std::string> refused =
          draw ? input.RefuseToOverwrite(ToolInput::Output::kPicture, options.png_path,
                                         PlainFileIdentity(options.png_path))
               : std::nullopt) {
    err << kProgram << ": " << *refused << "\n";
    return ExitStatus::kBadInput;
  }
  if (const Result<void> opened = input.Open(); !opened) {
    err << kProgram << ": " << opened.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  const Result<std::string> stream =
      ReadBounded(input.Stream(in), kMaxPreviewStreamBytes, input.Name());
  if (!stream) {
    err << kProgram << ": " << stream.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  if (stream->size() > kMaxPreviewStreamBytes) {
    err << kProgram << ": "
        << Translated("{1} is larger than {2}, more than any receipt's stream", input.Name(),
                      SizeText(kMaxPreviewStreamBytes))
        << "\n";
    return ExitStatus::kBadInput;
  }
  // Written as it is made, as the virtual printer writes its dumps: it may run to many times the
  // stream's size.
  if (options.dump || !draw) {
    static_cast<void>(WriteDump(
        *stream, [&out](std::string_view piece) { return static_cast<bool>(out << piece); }));
  }
  if (!draw) return ExitStatus::kPrinted;
  std::vector<std::string> problems;
  if (const Result<void> drawn =
          DrawInThisProcess()(*stream, options.png_path, options.width, problems);
      !drawn) {
    err << kProgram << ": " << drawn.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  for (const std::string& problem : problems) err << WarningLine(kProgram, problem) << "\n";
  return ExitStatus::kPrinted;
}

}  // namespace

int RunPreviewCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, const PreviewCommandSeams& seams) {
  PreviewOptions options;
  const ParsedArguments parsed =
      ParseArguments(PreviewCommandLine(options, seams.help_width), args, out, err);
  if (parsed.done) return ExitCode(*parsed.done);
  // Every stream's text is code page 936: without the converter nothing could be shown as it is.
  if (const std::optional<std::string> missing = Cp936Unavailable()) {
    err << kProgram << ": "
        << Translated(
               "this system cannot convert code page 936 text ({1}), which a printer "
               "stream holds",
               *missing)
        << "\n";
    return ExitCode(ExitStatus::kBadInput);
  }
  if (const std::optional<std::string> wrong = WrongCombination(parsed, options)) {
    return ExitCode(UsageError(kProgram, *wrong, err));
  }
  if (parsed.Count("--listen") > 0) {
    return ExitCode(
        Listen(options.listen, options.into, options.keep, options.width, out, err, seams));
  }
  return ExitCode(ShowStream(options, parsed.Count("--png") > 0, in, out, err, seams));
}

}  // namespace kestrava
