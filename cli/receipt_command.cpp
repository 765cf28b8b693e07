// kestrava-print's own command: printing a receipt, or drawing it with --preview.
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/paper_width_option.h"
#include "cli/print_options.h"
#include "encoding/codepage.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "pass/input_lines.h"
#include "pass/text_pass.h"
#include "print/defaults.h"

namespace kestrava {
namespace {

#ifdef _WIN32
// Windows names every numbered port by itself, COM10 as much as COM1.
constexpr const char* kDeviceNames =
    ToTranslate("COMn and LPTn (n from 1 up), PRN and NUL name this machine's devices");
#else
constexpr const char* kDeviceNames =
    ToTranslate("LPT1-LPT9, PRN, COM1-COM9 and NUL name this machine's devices");
#endif

// How the receipt text comes in.
enum class InputEncoding { kUtf8, kGbk };

// Every name --encoding takes, first the one the help gives.
constexpr std::pair<std::string_view, InputEncoding> kEncodingNames[] = {
    {"utf-8", InputEncoding::kUtf8}, {"utf8", InputEncoding::kUtf8},
    {"UTF-8", InputEncoding::kUtf8}, {"gbk", InputEncoding::kGbk},
    {"GBK", InputEncoding::kGbk},    {"cp936", InputEncoding::kGbk}};

InputEncoding EncodingNamed(std::string_view name) {
  for (const auto& [spelled, encoding] : kEncodingNames) {
    if (spelled == name) return encoding;
  }
  return InputEncoding::kUtf8;
}

// Refuses an --encoding that names none of the encodings, in the words of a usage error.
std::string RefuseEncoding(const std::string& name) {
  for (const auto& named : kEncodingNames) {
    if (named.first == name) return {};
  }
  std::string names;
  for (const auto& named : kEncodingNames) {
    names += (names.empty() ? "" : ", ") + std::string(named.first);
  }
  return Translated("{1} is none of {2}", name, names);
}

// Opening the port empties a plain file, and a picture replaces its file, so an output that is
// the input would destroy it; returns the exit status of such an output, or nothing.
std::optional<ExitStatus> RefuseWritingOverTheInput(const ToolInput& input,
                                                    const PrintOptions& options, bool preview,
                                                    std::ostream& err) {
  const std::optional<std::string> refused =
      preview ? input.RefuseToOverwrite(ToolInput::Output::kPreview, options.preview,
                                        PlainFileIdentity(options.preview))
              : input.RefuseToOverwrite(ToolInput::Output::kPort, options.port,
                                        PortFileIdentity(options.port));
  if (!refused) return std::nullopt;
  err << kPrintProgram << ": " << *refused << "\n";
  return ExitStatus::kBadInput;
}

// Runs the pass over the input's lines, onto the port or, with `previewed`, into it in the
// port's place; says why it ended as it did and returns the exit status.
ExitStatus RunPass(InputLines& lines, const std::string& input_name, const PrintOptions& options,
                   std::string* previewed, std::ostream& err, const PrintCommandSeams& seams) {
  std::optional<PassInterruption> interruption;
  if (seams.exit_on_interruption && !previewed) interruption.emplace();
  const PortOpener open = [&](std::string_view name) {
    if (previewed) {
      // A preview takes the bytes a pass sends in place of the port, so every check applies.
      return CapturePort(*previewed);
    }
    // From here on a signal stops the pass, which then says so and gives the port back.
    if (interruption) interruption->Arm();
    return seams.open_port(name);
  };
  const PassReport report = RunTextPass(lines, options.spacing, options.port, open,
                                        previewed ? PassInto::kPreview : PassInto::kPort);
  const ExitStatus status = EndingRow(report.ending).exit_status;
  if (status == ExitStatus::kBadInput) {
    for (const std::string& detail : report.details) err << kPrintProgram << ": " << detail << "\n";
    return status;
  }
  // A preview too long to draw is refused as such, not as a port that failed.
  if (previewed && report.ending == PassEnding::kWriteFailed) {
    err << kPrintProgram << ": " << input_name << ": " << report.result.failure.reason << "\n";
    return ExitStatus::kBadInput;
  }
  for (const std::string& warning : report.warnings) {
    err << WarningLine(kPrintProgram, warning) << "\n";
  }
  if (report.ending == PassEnding::kPrinted) {
    return report.result.held ? ExitStatus::kHeld : status;
  }
  err << report.notice_caption << ": " << report.notice << "\n";
  for (const std::string& detail : report.details) err << kPrintProgram << ": " << detail << "\n";
  return status;
}

// Draws what a pass sent; returns the exit status.
ExitStatus DrawPreview(const std::string& previewed, const PrintOptions& options, std::ostream& err,
                       const PrintCommandSeams& seams) {
  std::vector<std::string> problems;
  if (const Result<void> drawn =
          seams.write_preview(previewed, options.preview, options.width, problems);
      !drawn) {
    err << kPrintProgram << ": " << drawn.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  for (const std::string& problem : problems) {
    err << WarningLine(kPrintProgram, Translated("preview: {1}", problem)) << "\n";
  }
  return ExitStatus::kPrinted;
}

}  // namespace

std::vector<OptionRow> ReceiptOptionRows(PrintOptions& options, bool with_preview) {
  options.port = std::string(kDefaultPortName);
  options.spacing = std::string(kDefaultSpacingText);
  options.encoding = std::string(kEncodingNames[0].first);
  std::vector<OptionRow> rows;
  rows.push_back({"--port",
                  Translated("the port to print on (default {1}). {2}; tcp://HOST[:PORT] a "
                             "printer on the network (port 9100 unless given); printer:QUEUE a "
                             "raw job on a print queue, printer: the default queue; any other "
                             "name is a device or file path, as typed. A plain file is emptied, "
                             "or created, and receives the printer's bytes.",
                             kDefaultPortName, Translated(kDeviceNames)),
                  &options.port, "NAME"});
  rows.push_back({"--spacing",
                  Translated("the line spacing in dots (default {1}): a decimal number, or "
                             "hexadecimal after $, x or 0x. Only its low eight bits reach the "
                             "printer.",
                             kDefaultSpacingText),
                  &options.spacing, "TEXT"});
  rows.push_back({"--encoding",
                  Translated("utf-8 (default): the text is converted to code page 936, and a "
                             "character that code page cannot hold prints as ? with a warning. "
                             "gbk: the bytes are code page 936 already and are sent as they are."),
                  &options.encoding, "utf-8|gbk", RefuseEncoding});
  // A build without the preview offers only what it can do; the two options are refused by
  // name before parsing.
  if (with_preview) {
    rows.push_back({"--preview",
                    Translated("draws the receipt as the printer would print it, as dots on "
                               "paper, instead of opening the port. Every check of a real pass "
                               "still applies."),
                    &options.preview, "OUT.png"});
    rows.push_back(
        PaperWidthOption(options.width, Translated("the paper's printable width for --preview")));
  }
  rows.push_back(
      {"FILE", Translated("the receipt text; - or nothing for standard input."), &options.file});
  return rows;
}

std::optional<ExitStatus> RefuseWhatThisBuildLacks(const std::vector<std::string>& args,
                                                   const PrintCommandSeams& seams,
                                                   std::ostream& err) {
  if (seams.write_preview) return std::nullopt;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    for (std::string_view option : {"--preview", "--width"}) {
      if (arg == option || arg.starts_with(std::string(option) + "=")) {
        return UsageError(kPrintProgram, Translated("this build of kestrava-print has no preview"),
                          err);
      }
    }
  }
  return std::nullopt;
}

ExitStatus PrintReceipt(const PrintOptions& options, const ParsedArguments& parsed,
                        std::istream& in, std::ostream& err, const PrintCommandSeams& seams) {
  const bool preview = seams.write_preview && parsed.Count("--preview") > 0;
  if (preview && options.preview.empty()) {
    return UsageError(kPrintProgram, Translated("--preview: the picture needs a name"), err);
  }
  ToolInput input(options.file, seams.standard_input);
  if (const std::optional<ExitStatus> refused =
          RefuseWritingOverTheInput(input, options, preview, err)) {
    return *refused;
  }
  const bool gbk = EncodingNamed(options.encoding) == InputEncoding::kGbk;
  // Without the converter every Chinese character would print as "?": refused before anything
  // is opened, rather than found out halfway through the receipt.
  if (const std::optional<std::string> missing = gbk ? std::nullopt : Cp936Unavailable()) {
    err << kPrintProgram << ": "
        << Translated(
               "this system cannot convert text to code page 936 ({1}); text that is GBK "
               "already prints with --encoding gbk",
               *missing)
        << "\n";
    return ExitStatus::kBadInput;
  }
  if (const Result<void> opened = input.Open(); !opened) {
    err << kPrintProgram << ": " << opened.error().reason << "\n";
    return ExitStatus::kBadInput;
  }
  InputLines lines(input.Stream(in), input.Name(), gbk, [&err](const std::string& warning) {
    err << WarningLine(kPrintProgram, warning) << "\n";
  });
  std::string previewed;
  const ExitStatus status =
      RunPass(lines, input.Name(), options, preview ? &previewed : nullptr, err, seams);
  if (status != ExitStatus::kPrinted || !preview) return status;
  return DrawPreview(previewed, options, err, seams);
}

}  // namespace kestrava
