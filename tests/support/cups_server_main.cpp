// Runs the tests' private CUPS scheduler for a caller outside this process (the Windows tests
// under Wine): prints its address and its captures folder, then keeps it running until standard
// input ends.
#include <iostream>
#include <string>

#include "support/cups_server.h"

int main() {
  const kestrava::testing::CupsServer server({{"receipts"}, {"closed", false}});
  if (!server.ok()) {
    std::cerr << server.problem() << "\n";
    return 1;
  }
  std::cout << server.address() << " " << server.captures() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
