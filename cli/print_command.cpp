#include "cli/print_command.h"

#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/paper_width_option.h"
#include "encoding/codepage.h"
#include "encoding/line_encoder.h"
#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "log/line_output.h"
#include "pass/input_lines.h"
#include "pass/text_pass.h"
#include "port/port_address.h"
#include "preview/paper.h"
#include "preview/stream_parser.h"
#include "print/defaults.h"
#include "print/errors.h"
#include "status/port_status.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = "kestrava-print";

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

struct Options {
  std::string port = std::string(kDefaultPortName);
  std::string spacing = std::string(kDefaultSpacingText);
  std::string encoding = std::string(kEncodingNames[0].first);
  std::string file = "-";
  std::string preview;
  int width = kDefaultPaperWidth;
  bool list_ports = false;
  bool status = false;
  ServeRequest serve;
};

CommandLine DescribeOptions(Options& options, bool with_preview, bool with_agent,
                            std::size_t width) {
  CommandLine command_line{
      std::string(kProgram), Translated(kDescription), Footer(with_preview), {}, width};
  std::vector<OptionRow>& rows = command_line.options;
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
                  &options.encoding, "utf-8|gbk", [](const std::string& name) -> std::string {
                    for (const auto& named : kEncodingNames) {
                      if (named.first == name) return {};
                    }
                    std::string names;
                    for (const auto& named : kEncodingNames) {
                      names += (names.empty() ? "" : ", ") + std::string(named.first);
                    }
                    return Translated("{1} is none of {2}", name, names);
                  }});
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
  rows.push_back({"--list-ports",
                  Translated("lists the ports this machine can print on now, one a line: the "
                             "name as --port takes it, a tab, and what it is. Prints nothing "
                             "else."),
                  &options.list_ports});
  rows.push_back({"--status",
                  Translated("asks whether a receipt can be printed on --port now, without "
                             "sending a byte or creating or emptying a file, and prints NAME, "
                             "STATE and DETAIL separated by tabs. STATE is ready, busy, "
                             "paper-out, offline, error, stopped, rejecting or unreachable; the "
                             "exit status is 0 for ready and 1 otherwise."),
                  &options.status});
  if (with_agent) {
    rows.push_back({"--serve",
                    Translated("serves as the print agent on ADDRESS (default {1}) until {2}: "
                               "a web till on this machine prints by HTTP, each request with "
                               "its own text, port and spacing.",
                               kDefaultAgentAddress, EventsThatStopAPass()),
                    &options.serve.address, "[ADDRESS]", nullptr, false,
                    std::string(kDefaultAgentAddress)});
    rows.push_back({"--token-file",
                    Translated("the file holding the token every request to the agent must "
                               "carry; made with a new random token, readable by this user "
                               "alone, when missing."),
                    &options.serve.token_file, "FILE"});
    rows.push_back({"--allow-origin",
                    Translated("a web origin (SCHEME://HOST[:PORT]) whose pages may call the "
                               "agent; may be given again. Pages of every other origin are "
                               "refused."),
                    &options.serve.origins, "ORIGIN"});
    rows.push_back({"--allow-port",
                    Translated("a port requests may name (as --port takes it); may be given "
                               "again. Any spelling of it is that port. Without it, requests may "
                               "name the ports --list-ports lists and the default port."),
                    &options.serve.ports, "NAME"});
    rows.push_back({"--allow-host",
                    Translated("a name of this machine's that tills on other machines call the "
                               "agent by; may be given again. Needed to serve on an address other "
                               "than loopback."),
                    &options.serve.hosts, "NAME"});
  }
  return command_line;
}

// Answers --list-ports and --status, which print nothing.
int AskAboutPorts(const Options& options, const ParsedArguments& parsed, std::ostream& out,
                  std::ostream& err, const PrintCommandSeams& seams) {
  if (options.list_ports && options.status) {
    return UsageError(kProgram, Translated("--list-ports and --status are asked one at a time"),
                      err);
  }
  for (const char* printing_only : {"FILE", "--preview", "--spacing", "--encoding", "--width"}) {
    if (parsed.Count(printing_only) > 0) {
      return UsageError(kProgram,
                        Translated("{1} prints nothing, so it takes no {2}",
                                   options.status ? "--status" : "--list-ports", printing_only),
                        err);
    }
  }
  if (options.status) {
    const PortStatus status = seams.ask_status(options.port);
    out << OneLineField(options.port) << '\t' << StateName(status.state) << '\t'
        << OneLineField(status.detail) << '\n';
    return status.state == PortState::kReady ? kExitPrinted : kExitNotice;
  }
  if (options.port != kDefaultPortName || parsed.Count("--port") > 0) {
    return UsageError(kProgram, Translated("--list-ports takes no --port"), err);
  }
  const PortList list = seams.list_ports();
  for (const PortListing& port : list.ports) {
    out << OneLineField(port.name) << '\t' << OneLineField(port.description) << '\n';
  }
  if (!list.queues_unlisted.empty()) {
    err << kProgram << ": " << Translated("no print queues listed: {1}", list.queues_unlisted)
        << "\n";
  }
  if (list.ports.empty())
    err << kProgram << ": " << Translated("no port found on this machine") << "\n";
  return kExitPrinted;
}

}  // namespace

namespace {

// Refuses --preview and --width in a build that cannot draw; returns the exit status, or nothing.
std::optional<int> RefuseWhatThisBuildLacks(const std::vector<std::string>& args,
                                            const PrintCommandSeams& seams, std::ostream& err) {
  if (seams.write_preview) return std::nullopt;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    for (std::string_view option : {"--preview", "--width"}) {
      if (arg == option || arg.starts_with(std::string(option) + "=")) {
        return UsageError(kProgram, Translated("this build of kestrava-print has no preview"), err);
      }
    }
  }
  return std::nullopt;
}

// Opening the port empties a plain file, and a picture replaces its file, so an output that is
// the input would destroy it; returns the exit status of such an output, or nothing.
std::optional<int> RefuseWritingOverTheInput(const ToolInput& input, const Options& options,
                                             bool preview, std::ostream& err) {
  if (preview && input.IsOverwrittenBy(PlainFileIdentity(options.preview))) {
    err << kProgram << ": "
        << Translated("the preview {1} is the input {2} itself; drawing into it would destroy it",
                      options.preview, input.Name())
        << "\n";
    return kExitBadInput;
  }
  if (!preview && input.IsOverwrittenBy(PortFileIdentity(options.port))) {
    err << kProgram << ": "
        << Translated("the port {1} is the input {2} itself; printing into it would destroy it",
                      options.port, input.Name())
        << "\n";
    return kExitBadInput;
  }
  return std::nullopt;
}

// Runs the pass over the input's lines, onto the port or, with `previewed`, into it in the
// port's place; says why it ended as it did and returns the exit status.
int RunPass(InputLines& lines, const std::string& input_name, const Options& options,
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
  if (report.ending == PassEnding::kBadSpacing || report.ending == PassEnding::kBadInput) {
    for (const std::string& detail : report.details) err << kProgram << ": " << detail << "\n";
    return kExitBadInput;
  }
  // A preview too long to draw is refused as such, not as a port that failed.
  if (previewed && report.ending == PassEnding::kWriteFailed) {
    err << kProgram << ": " << input_name << ": " << report.result.failure.reason << "\n";
    return kExitBadInput;
  }
  for (const std::string& warning : report.warnings) {
    err << WarningLine(kProgram, warning) << "\n";
  }
  if (report.ending == PassEnding::kPrinted) {
    return report.result.held ? kExitHeld : kExitPrinted;
  }
  err << report.notice_caption << ": " << report.notice << "\n";
  for (const std::string& detail : report.details) err << kProgram << ": " << detail << "\n";
  return kExitNotice;
}

// Draws what a pass sent; returns the exit status.
int DrawPreview(const std::string& previewed, const Options& options, std::ostream& err,
                const PrintCommandSeams& seams) {
  std::vector<std::string> problems;
  if (const Result<void> drawn =
          seams.write_preview(previewed, options.preview, options.width, problems);
      !drawn) {
    err << kProgram << ": " << drawn.error().reason << "\n";
    return kExitBadInput;
  }
  for (const std::string& problem : problems) {
    err << WarningLine(kProgram, Translated("preview: {1}", problem)) << "\n";
  }
  return kExitPrinted;
}

// Prints the input file, or draws it with `preview`; returns the exit status.
int PrintInput(const Options& options, bool preview, std::istream& in, std::ostream& err,
               const PrintCommandSeams& seams) {
  ToolInput input(options.file, seams.standard_input);
  if (const std::optional<int> refused = RefuseWritingOverTheInput(input, options, preview, err)) {
    return *refused;
  }
  const bool gbk = EncodingNamed(options.encoding) == InputEncoding::kGbk;
  // Without the converter every Chinese character would print as "?": refused before anything
  // is opened, rather than found out halfway through the receipt.
  if (const std::optional<std::string> missing = gbk ? std::nullopt : Cp936Unavailable()) {
    err << kProgram << ": "
        << Translated(
               "this system cannot convert text to code page 936 ({1}); text that is GBK "
               "already prints with --encoding gbk",
               *missing)
        << "\n";
    return kExitBadInput;
  }
  if (const Result<void> opened = input.Open(); !opened) {
    err << kProgram << ": " << opened.error().reason << "\n";
    return kExitBadInput;
  }
  InputLines lines(input.Stream(in), input.Name(), gbk, [&err](const std::string& warning) {
    err << WarningLine(kProgram, warning) << "\n";
  });
  std::string previewed;
  const int status =
      RunPass(lines, input.Name(), options, preview ? &previewed : nullptr, err, seams);
  if (status != kExitPrinted || !preview) return status;
  return DrawPreview(previewed, options, err, seams);
}

}  // namespace

namespace {

// Serves as the print agent when asked to; returns the exit status, or nothing when not asked.
std::optional<int> Serve(const Options& options, const ParsedArguments& parsed, std::ostream& out,
                         std::ostream& err, const PrintCommandSeams& seams) {
  if (parsed.Count("--serve") == 0) {
    for (const char* serving_only :
         {"--token-file", "--allow-origin", "--allow-port", "--allow-host"}) {
      if (parsed.Count(serving_only) > 0) {
        return UsageError(kProgram, Translated("{1} goes with --serve", serving_only), err);
      }
    }
    return std::nullopt;
  }
  for (const char* printing_only : {"FILE", "--port", "--spacing", "--encoding", "--preview",
                                    "--width", "--list-ports", "--status"}) {
    if (parsed.Count(printing_only) > 0) {
      return UsageError(
          kProgram, Translated("--serve takes no {1}: each request brings its own", printing_only),
          err);
    }
  }
  return seams.serve(options.serve, out, err);
}

}  // namespace

int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PrintCommandSeams& seams) {
  Options options;
  const CommandLine command_line =
      DescribeOptions(options, static_cast<bool>(seams.write_preview),
                      static_cast<bool>(seams.serve), seams.help_width);
  if (const std::optional<int> refused = RefuseWhatThisBuildLacks(args, seams, err)) {
    return *refused;
  }
  const ParsedArguments parsed = ParseArguments(command_line, args, out, err);
  if (parsed.done) return *parsed.done;
  if (std::optional<int> served = Serve(options, parsed, out, err, seams)) return *served;
  // One reading of the name for --status and a pass alike: a mistyped address or queue is a
  // wrong argument for both.
  const ParsedPortName port_name = ParsePortName(options.port);
  if (const PortNameError* error = std::get_if<PortNameError>(&port_name);
      error && IsMistypedName(*error) && !options.list_ports) {
    return UsageError(kProgram, Translated("--port: {1}: {2}", error->where, error->reason), err);
  }
  if (options.list_ports || options.status) return AskAboutPorts(options, parsed, out, err, seams);
  const bool preview = seams.write_preview && parsed.Count("--preview") > 0;
  if (preview && options.preview.empty()) {
    return UsageError(kProgram, Translated("--preview: the picture needs a name"), err);
  }
  return PrintInput(options, preview, in, err, seams);
}

}  // namespace kestrava
