#include "cli/options.h"
#include "cli/preview_program.h"

namespace kestrava {

PreviewMessages ReadPreviewMessages(std::string_view said) {
  // The preview speaks the same language as this tool, so its warnings read the same.
  const std::string warning = WarningPrefix(kPreviewProgramName);
  const std::string error = std::string(kPreviewProgramName) + ": ";
  PreviewMessages messages;
  for (std::size_t at = 0; at < said.size();) {
    std::size_t end = said.find('\n', at);
    if (end == std::string_view::npos) end = said.size();
    const std::string_view line = said.substr(at, end - at);
    if (line.starts_with(warning)) {
      messages.problems.emplace_back(line.substr(warning.size()));
    } else if (line.starts_with(error)) {
      if (!messages.failure.empty()) messages.failure += "; ";
      messages.failure += line.substr(error.size());
    }
    at = end + 1;
  }
  return messages;
}

}  // namespace kestrava
