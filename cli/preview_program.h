#pragma once

#include <string>

#include "cli/print_command.h"

namespace kestrava {

// Returns a preview writer that has the kestrava-preview program at `program` draw the stream,
// fed on its standard input. The printing tool itself then loads no font rasteriser or image
// library, which would cost more at every start than printing an everyday receipt.
PreviewWriter PreviewProgram(std::string program);

// Returns where kestrava-preview is installed: beside the running program.
std::string PreviewProgramBesideThisOne();

}  // namespace kestrava
