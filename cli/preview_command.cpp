#include "cli/preview_command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/options.h"
#include "preview/dump.h"
#include "preview/render.h"
#include "print/file_identity.h"

namespace kestrava {
namespace {

constexpr std::string_view kProgram = "kestrava-preview";

constexpr const char* kDescription =
    "Shows what a receipt printer would make of STREAM, a file that kestrava-print (or the "
    "window) wrote when given a file name as its port.";

constexpr const char* kFooter =
    R"(Anything in the stream that Kestrava never sends is flagged in the dump and reported on
standard error with --png.

Exit status: 0 done; 2 wrong arguments, a file that cannot be read or written, or a picture
that would overwrite its own stream.)";

}  // namespace

int RunPreviewCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err) {
  std::string stream_path;
  std::string png_path;
  bool dump = false;
  int width = kDefaultPaperWidth;

  CLI::App app{kDescription, std::string(kProgram)};
  app.footer(kFooter);
  app.set_version_flag("--version", KESTRAVA_VERSION);
  WrapHelp(app);
  app.add_option("STREAM", stream_path, "the printer stream to show; - for standard input")
      ->required();
  app.add_flag("--dump", dump,
               "explains the stream element by element (the default without --png)");
  app.add_option("--png", png_path, "draws the receipt as dots on paper")->type_name("OUT.png");
  app.add_option("--width", width,
                 "the paper's printable width in dots (default 384, a 58 mm roll)")
      ->type_name("DOTS")
      ->check(CLI::Range(16, 4096).description(""));
  if (const std::optional<int> done = ParseArguments(app, args, out, err)) return *done;

  const bool from_standard_input = stream_path == "-";
  std::error_code ec;
  std::ifstream file;
  if (!from_standard_input && !std::filesystem::is_directory(stream_path, ec)) {
    file.open(stream_path, std::ios::binary);
  }
  if (!from_standard_input && !file.is_open()) {
    err << kProgram << ": cannot read " << stream_path << "\n";
    return 2;
  }
  // Saving the picture empties its file first, which would lose the stream itself.
  if (!png_path.empty() && !from_standard_input) {
    const std::optional<FileIdentity> input = PlainFileIdentity(stream_path);
    if (input && PlainFileIdentity(png_path) == input) {
      err << kProgram << ": the picture " << png_path << " is the stream " << stream_path
          << " itself; drawing into it would destroy it\n";
      return 2;
    }
  }
  std::istream& source = from_standard_input ? in : file;
  const std::string stream{std::istreambuf_iterator<char>(source),
                           std::istreambuf_iterator<char>()};
  if (source.bad()) {
    err << kProgram << ": cannot read " << stream_path << "\n";
    return 2;
  }
  if (dump || png_path.empty()) out << DumpStream(ParseStream(stream));
  if (!png_path.empty()) {
    std::vector<std::string> problems;
    try {
      if (!WritePreviewPng(stream, png_path, width, problems)) {
        err << kProgram << ": cannot write " << png_path << "\n";
        return 2;
      }
    } catch (const std::exception& error) {
      err << kProgram << ": " << error.what() << "\n";
      return 2;
    }
    for (const std::string& problem : problems) err << kProgram << ": warning: " << problem << "\n";
  }
  return 0;
}

}  // namespace kestrava
