#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrava {

// Returns how the messages give a time limit: "5 s", or milliseconds where it is not whole.
std::string WaitText(std::chrono::milliseconds wait);

// Returns how the messages give a size limit: "8 MiB", or bytes where it is not whole.
std::string SizeText(std::size_t bytes);

}  // namespace kestrava
