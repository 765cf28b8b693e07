#include "cli/print_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/text_lines.h"
#include "encoding/codepage.h"
#include "preview/paper.h"
#include "print/errors.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = "kestrava-print";

constexpr std::string_view kHelp =
    R"(Usage: kestrava-print [--port NAME] [--spacing TEXT] [--encoding utf-8|gbk]
                      [--preview OUT.png [--width DOTS]] [FILE|-]

Prints receipt text on a dot-matrix receipt printer. Sends the line spacing, then every line of
FILE (standard input when FILE is - or missing), each ended by a CR. Digits, ( ) , - . : $, K,
km and 元 年 月 日 are drawn as the tool's own glyphs ($ as ¥, the comma as a middle dot); every
other character is printed in the printer's own font.

Options:
  --port NAME       the port to print on (default LPT1). LPT1-LPT9, PRN, COM1-COM9 and NUL name
                    this machine's devices; any other name is a device or file path, as typed.
                    A plain file is emptied, or created, and receives the printer's bytes.
  --spacing TEXT    the line spacing in dots (default 2): a decimal number, or hexadecimal after
                    $, x or 0x. Only its low eight bits reach the printer.
  --encoding ENC    utf-8 (default): the text is converted to code page 936, and a character
                    that code page cannot hold prints as ? with a warning.
                    gbk: the bytes are code page 936 already and are sent as they are.
  --preview OUT.png draws the receipt as the printer would print it, as dots on paper, instead of
                    opening the port. Every check of a real pass still applies.
  --width DOTS      the paper's printable width for --preview (default 384, a 58 mm roll).
  --help            shows this text.

Lines end at LF or CR LF; a line is cut to its first 4096 bytes after conversion.

Exit status:
  0  the receipt was printed; nothing is shown.
  1  a notice, shown on standard error as "CAPTION: TEXT": no lines to print, the port could
     not be opened, or writing to the port failed.
  2  the spacing is not a number, the arguments are wrong, the input cannot be read, the
     input is not valid UTF-8, or the preview cannot be written.
)";

struct Options {
  std::string port = "LPT1";
  std::string spacing = "2";
  bool gbk = false;
  std::string file = "-";
  std::optional<std::string> preview;
  int width = kDefaultPaperWidth;
  bool help = false;
};

struct UsageError {
  std::string message;
};

// Reads options as "--name value" or "--name=value"; returns a message for anything else.
std::optional<UsageError> ParseOptions(const std::vector<std::string>& args, Options& options) {
  bool have_file = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && arg == "--help") {
      options.help = true;
      continue;
    }
    if (!options_done && arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      std::string value;
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return UsageError{std::string(name) + " needs a value"};
      }
      if (name == "--port") {
        options.port = value;
      } else if (name == "--spacing") {
        options.spacing = value;
      } else if (name == "--preview") {
        options.preview = value;
      } else if (name == "--width") {
        const std::optional<int> width = ParsePaperWidth(value);
        if (!width) return UsageError{"--width takes a number of dots from 16 to 4096"};
        options.width = *width;
      } else if (name == "--encoding") {
        if (value == "utf-8" || value == "utf8" || value == "UTF-8") {
          options.gbk = false;
        } else if (value == "gbk" || value == "GBK" || value == "cp936") {
          options.gbk = true;
        } else {
          return UsageError{"unknown encoding '" + value + "' (use utf-8 or gbk)"};
        }
      } else {
        return UsageError{"unknown option " + std::string(name)};
      }
      continue;
    }
    if (have_file) return UsageError{"only one FILE may be given"};
    options.file = arg;
    have_file = true;
  }
  return std::nullopt;
}

std::optional<std::string> ReadAll(std::istream& in) {
  std::ostringstream text;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.write(chunk, in.gcount());
  }
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// Keeps what a pass sends, for the preview.
class CaptureTarget final : public PortTarget {
 public:
  explicit CaptureTarget(std::string& bytes) : bytes_(bytes) {}
  bool IsCharacterDevice() const override { return false; }
  bool HandOver(std::span<const unsigned char> bytes) override {
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  bool Release() override { return true; }

 private:
  std::string& bytes_;
};

std::string CodePoint(char32_t c) {
  std::ostringstream text;
  text << "U+" << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
       << static_cast<unsigned long>(c);
  return text.str();
}

}  // namespace

int RunPrintCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err, const PortOpener& open_port,
                    const PreviewWriter& write_preview) {
  Options options;
  std::optional<UsageError> usage = ParseOptions(args, options);
  if (!usage && options.preview && !write_preview) {
    usage = UsageError{"this build of kestrava-print has no preview"};
  }
  if (usage) {
    err << kProgram << ": " << usage->message << "\nTry '" << kProgram << " --help'.\n";
    return kExitBadInput;
  }
  if (options.help) {
    out << kHelp;
    return kExitPrinted;
  }

  std::optional<std::string> text;
  if (options.file == "-") {
    text = ReadAll(in);
  } else if (std::error_code ec; !std::filesystem::is_directory(options.file, ec)) {
    std::ifstream file(options.file, std::ios::binary);
    if (file) text = ReadAll(file);
  }
  if (!text) {
    err << kProgram << ": cannot read " << (options.file == "-" ? "standard input" : options.file)
        << "\n";
    return kExitBadInput;
  }

  std::vector<std::string> lines = SplitTextLines(*text);
  if (!options.gbk) {
    if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF")) lines[0].erase(0, 3);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::optional<Cp936Text> converted = ToCp936(lines[i]);
      if (!converted) {
        err << kProgram << ": line " << i + 1 << " is not valid UTF-8 (byte "
            << *FindInvalidUtf8(lines[i]) + 1 << "); if the text is GBK, use --encoding gbk\n";
        return kExitBadInput;
      }
      for (char32_t c : converted->unmappable) {
        err << kProgram << ": warning: line " << i + 1 << ": " << CodePoint(c) << " '" << Utf8Of(c)
            << "' has no code page 936 form and prints as ?\n";
      }
      lines[i] = std::move(converted->bytes);
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > kMaxLineBytes) {
      err << kProgram << ": warning: line " << i + 1 << " has " << lines[i].size()
          << " bytes; only its first " << kMaxLineBytes << " are printed\n";
    }
  }

  const ShowNotice show_notice = [&err](std::string_view notice, std::string_view caption) {
    err << caption << ": " << notice << "\n";
  };
  // A preview takes the bytes a pass sends in place of the port, so every check still applies.
  std::string previewed;
  const PortOpener capture = [&previewed](std::string_view) {
    return std::optional<PrinterPort>(std::make_unique<CaptureTarget>(previewed));
  };
  PrintOutcome outcome;
  try {
    outcome = PrintJob(LineList(std::move(lines)), options.spacing, options.port, show_notice,
                       options.preview ? capture : open_port);
  } catch (const EConvertError& error) {
    err << kProgram << ": " << error.what() << "\n";
    return kExitBadInput;
  }
  if (outcome != PrintOutcome::kPrinted) return kExitNotice;
  if (options.preview) {
    std::vector<std::string> problems;
    if (!write_preview(previewed, *options.preview, options.width, problems)) {
      err << kProgram << ": cannot write " << *options.preview << "\n";
      return kExitBadInput;
    }
    for (const std::string& problem : problems) {
      err << kProgram << ": warning: preview: " << problem << "\n";
    }
  }
  return kExitPrinted;
}

}  // namespace kestrava
