#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pass/preview_writer.h"

namespace kestrava {

// The program that draws previews, as it names itself in its messages and is named on disk.
inline constexpr std::string_view kPreviewProgramName = "kestrava-preview";

// Returns a preview writer that has the kestrava-preview program at `program` draw the stream,
// fed on its standard input. The printing tool itself then loads no font rasteriser or image
// library, which would cost more at every start than printing an everyday receipt.
PreviewWriter PreviewProgram(std::string program);

// Returns where kestrava-preview is installed: beside the running program.
std::string PreviewProgramBesideThisOne();

// What the preview program said on its standard error: its warnings, which are the stream's
// problems, and its errors, joined into one failure.
struct PreviewMessages {
  std::vector<std::string> problems;
  std::string failure;
};

// Reads the preview program's standard error, as this program's own text, by the prefixes both
// programs write their lines with.
PreviewMessages ReadPreviewMessages(std::string_view said);

}  // namespace kestrava
