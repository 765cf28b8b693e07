#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.h"

namespace kestrava {

// Draws a printer stream as a picture of the receipt into a PNG file `width` dots wide, or says in
// the operator's words why the picture could not be drawn or written; fills `problems` with what
// the stream held that this tool never sends.
using PreviewWriter =
    std::function<Result<void>(std::string_view stream, const std::string& png_path, int width,
                               std::vector<std::string>& problems)>;

}  // namespace kestrava
