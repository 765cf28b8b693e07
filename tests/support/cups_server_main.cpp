// Runs the tests' private CUPS scheduler for a caller outside this process (the Windows tests
// under Wine): prints its address and its captures folder, then keeps it running until standard
// input ends.
#include <iostream>
#include <string>

#include "support/cups_server.h"

int main() {
  // A queue named in Chinese too: Windows programs reach it by its UTF-16 name.
  const kestrava::testing::CupsServer server(
      {{"receipts"}, {"closed", false}, {"\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0"}});
  if (!server.ok()) {
    std::cerr << server.problem() << "\n";
    return 1;
  }
  std::cout << server.address() << " " << server.captures() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
