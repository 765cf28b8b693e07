/*
 * Uses the larger unit only when it divides the amount exactly, so 5000 ms reads "5 s" and 1500 ms
 * stays "1500 ms".
 */
#include "i18n/quantities.h"

#include "i18n/translation.h"

namespace kestrava {

std::string WaitText(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  return count % 1000 == 0 ? Translated("{1} s", std::to_string(count / 1000))
                           : Translated("{1} ms", std::to_string(count));
}

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  // Zero divides evenly as well; the second test keeps it as "0 bytes".
  return bytes % kMiB == 0 && bytes > 0 ? Translated("{1} MiB", std::to_string(bytes / kMiB))
                                        : Translated("{1} bytes", std::to_string(bytes));
}

}  // namespace kestrava
