/*
 * Readies C++ streams and language, before any input or output, and copies the arguments past
 * argv[0].
 */
#include <iostream>

#include "cli/language.h"
#include "cli/tool_start.h"

namespace kestrava {

void StartTool() {
  std::ios::sync_with_stdio(false);
  UseTheUsersLanguage();
}

std::vector<std::string> ToolArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kestrava
