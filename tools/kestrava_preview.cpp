#include <iostream>
#include <string>
#include <vector>

#include "cli/preview_command.h"

int main(int argc, char** argv) {
  return kestrava::RunPreviewCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                     std::cerr);
}
