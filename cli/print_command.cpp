#include "cli/print_command.h"

#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/print_options.h"
#include "encoding/line_encoder.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "port/port_address.h"

namespace kestrava {
namespace {

constexpr const char* kDescription = ToTranslate(
    "Prints receipt text on a dot-matrix receipt printer. Sends the line spacing, then every line "
    "of FILE (standard input when FILE is - or missing), each ended by a CR. Digits, ( ) , - . : "
    "$, K, km and 元 年 月 日 are drawn as the tool's own glyphs ($ as ¥, the comma as a middle "
    "dot); every other character is printed in the printer's own font.");

// The help's closing part, in paragraphs and items that the help reflows to the reader's width;
// what stops a pass and whether there is a preview differ between builds.
std::string Footer(bool with_preview) {
  const std::string failed = Translated(
      "a notice, shown on standard error as \"CAPTION: TEXT\" and followed by a "
      "line saying what failed: no lines to print, the port could not be opened, or "
      "writing to the port failed (also when {1} stopped the pass; the port is given "
      "back as it was found).",
      EventsThatStopAPass());
  const std::string wrong =
      with_preview ? Translated(
                         "the spacing is not a number, the arguments are wrong, the input cannot "
                         "be read or is not valid UTF-8, the port is the input file itself, or the "
                         "preview cannot be written or would be too long to draw.")
                   : Translated(
                         "the spacing is not a number, the arguments are wrong, the input cannot "
                         "be read or is not valid UTF-8, or the port is the input file itself.");
  return Translated(
             "Lines end at LF or CR LF; a line is cut to at most {1} bytes after "
             "conversion, never inside a Chinese character.",
             std::to_string(kMaxLineBytes)) +
         "\n\n" + Translated("Exit status:") + "\n  0  " +
         Translated("the receipt was printed; nothing is shown.") + "\n  1  " + failed + "\n  2  " +
         wrong + "\n  3  " +
         Translated(
             "a stopped print queue holds the receipt, which prints once the queue is "
             "started again; a warning names the job. Do not print it a second time.");
}

// kestrava-print's command line: the options of printing, of the questions about ports and of
// serving, and the rules of which go together. A misplaced serving option is named before the
// rest.
CommandLine PrintCommandLine(PrintOptions& options, bool with_preview, bool with_agent,
                             std::size_t width) {
  CommandLine command_line{
      std::string(kPrintProgram), Translated(kDescription), Footer(with_preview), {}, width};
  std::vector<OptionRow>& rows = command_line.options;
  rows = ReceiptOptionRows(options, with_preview);
  for (OptionRow& row : PortQuestionRows(options)) rows.push_back(std::move(row));
  if (with_agent) {
    for (OptionRow& row : ServeOptionRows(options.serve)) rows.push_back(std::move(row));
    command_line.rules = ServeRules();
  }
  for (OptionRule& rule : PortQuestionRules()) command_line.rules.push_back(std::move(rule));
  return command_line;
}

}  // namespace

int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PrintCommandSeams& seams) {
  PrintOptions options;
  const CommandLine command_line =
      PrintCommandLine(options, static_cast<bool>(seams.write_preview),
                       static_cast<bool>(seams.serve), seams.help_width);
  if (const std::optional<ExitStatus> refused = RefuseWhatThisBuildLacks(args, seams, err)) {
    return ExitCode(*refused);
  }
  const ParsedArguments parsed = ParseArguments(command_line, args, out, err);
  if (parsed.done) return ExitCode(*parsed.done);
  if (parsed.Count("--serve") > 0) return ExitCode(seams.serve(options.serve, out, err));
  // One reading of the name for --status and a pass alike: a mistyped address or queue is a
  // wrong argument for both.
  const ParsedPortName port_name = ParsePortName(options.port);
  if (const PortNameError* error = std::get_if<PortNameError>(&port_name);
      error && IsMistypedName(*error) && !options.list_ports) {
    return ExitCode(UsageError(kPrintProgram,
                               Translated("--port: {1}: {2}", error->where, error->reason), err));
  }
  if (options.list_ports || options.status) {
    return ExitCode(AskAboutPorts(options, out, err, seams));
  }
  return ExitCode(PrintReceipt(options, parsed, in, err, seams));
}

}  // namespace kestrava
