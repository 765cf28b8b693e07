/*
 * Runs the preview command line: goes through the arguments, loads the stream file whole, then
 * writes the dump to the output stream, draws the picture into a file, or does both. No file is
 * opened until the arguments have been accepted, and the value returned is the exit status that
 * the help text lists.
 */
#include "preview/preview_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "preview/dump.h"
#include "preview/render.h"

namespace kestrava {
namespace {

constexpr std::string_view kHelp =
    R"(Usage: kestrava-preview STREAM [--dump] [--png OUT.png] [--width DOTS]

Shows what a receipt printer would make of STREAM, a file that kestrava-print (or the window)
wrote when given a file name as its port.

  --dump          explains the stream element by element (the default without --png)
  --png OUT.png   draws the receipt as dots on paper
  --width DOTS    the paper's printable width in dots (default 384, a 58 mm roll)

Anything in the stream that Kestrava never sends is flagged in the dump and reported on
standard error with --png. Exit status: 0 done, 2 wrong arguments or a file that cannot be read
or written.
)";

}  // namespace

int RunPreviewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> stream_path;
  std::optional<std::string> png_path;
  bool dump = false;
  int width = kDefaultPaperWidth;
  const auto usage = [&err](const std::string& message) {
    err << "kestrava-preview: " << message << "\nTry 'kestrava-preview --help'.\n";
    // Returning the status from here lets a bad argument end the command in one statement.
    return 2;
  };
  // Arguments are judged from left to right, and the first that ends the command wins: a --help
  // after an unknown option is not reached.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      out << kHelp;
      return 0;
    }
    if (arg == "--dump") {
      dump = true;
    } else if (arg == "--png" || arg == "--width") {
      if (i + 1 == args.size()) return usage(arg + " needs a value");
      // Steps past the value, so the loop does not take it for an argument of its own, even when
      // it starts with dashes.
      const std::string& value = args[++i];
      if (arg == "--png") {
        png_path = value;
      } else {
        const std::optional<int> parsed = ParsePaperWidth(value);
        if (!parsed) return usage("--width takes a number of dots from 16 to 4096");
        width = *parsed;
      }
    } else if (arg.starts_with("--")) {
      return usage("unknown option " + arg);
    } else if (stream_path) {
      return usage("only one STREAM may be given");
    } else {
      stream_path = arg;
    }
  }
  if (!stream_path) return usage("no STREAM given");

  std::error_code ec;
  std::ifstream file(*stream_path, std::ios::binary);
  // On Linux a directory can be opened as a file stream and fails only when read, so it is ruled
  // out here; given ec, the check does not throw on a file system error.
  if (!file.is_open() || std::filesystem::is_directory(*stream_path, ec)) {
    err << "kestrava-preview: cannot read " << *stream_path << "\n";
    return 2;
  }
  const std::string stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (dump || !png_path) out << DumpStream(ParseStream(stream));
  if (png_path) {
    std::vector<std::string> problems;
    if (!WritePreviewPng(stream, QString::fromStdString(*png_path), width, problems)) {
      err << "kestrava-preview: cannot write " << *png_path << "\n";
      return 2;
    }
    // Warnings leave the exit status at 0: a picture that was written counts as done.
    for (const std::string& problem : problems)
      err << "kestrava-preview: warning: " << problem << "\n";
  }
  return 0;
}

}  // namespace kestrava
