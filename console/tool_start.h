#pragma once

#include <string>
#include <vector>

namespace kestrava {

// Readies the process the way every tool starts: DLLs from the system folder alone and standard
// input as bytes on Windows, unsynchronised C++ streams, and the user's language.
void StartTool();

#ifdef _WIN32
// Returns the arguments after the program's name in UTF-8, from the UTF-16 Windows gives them in.
std::vector<std::string> ToolArguments(int argc, wchar_t** argv);
#else
// Returns the arguments after the program's name, as given.
std::vector<std::string> ToolArguments(int argc, char** argv);
#endif

}  // namespace kestrava

// Defines the program's entry point, which hands `run` the arguments after the program's name in
// UTF-8: Windows gives them to wmain in UTF-16.
#ifdef _WIN32
#define KESTRAVA_TOOL_MAIN(run) \
  int wmain(int argc, wchar_t** argv) { return run(::kestrava::ToolArguments(argc, argv)); }
#else
#define KESTRAVA_TOOL_MAIN(run) \
  int main(int argc, char** argv) { return run(::kestrava::ToolArguments(argc, argv)); }
#endif
