#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace kestrava::testing {

// The English README, its lines joined by single blanks, so that a phrase found there may have
// been wrapped anywhere; empty when it cannot be read.
inline std::string ReadmeText() {
  std::ifstream file(KESTRAVA_README);
  std::stringstream whole;
  whole << file.rdbuf();
  return std::regex_replace(whole.str(), std::regex("\\s+"), " ");
}

}  // namespace kestrava::testing
