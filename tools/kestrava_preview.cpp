#include <iostream>
#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/language.h"
#include "cli/preview_command.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  kestrava::UseTheUsersLanguage();
  const kestrava::ConsoleOutput console;
  kestrava::PreviewCommandSeams seams;
  seams.standard_input = kestrava::StandardInputIdentity;
  seams.help_width = kestrava::TerminalColumns();
  return kestrava::RunPreviewCommand(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                                     std::cout, std::cerr, seams);
}
