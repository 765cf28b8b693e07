/*
 * Turns job numbers into file names and back, and finds the folder's jobs through that pair.
 * Nothing is remembered between calls: JobsIn and HighestJob list the folder anew, so they also
 * see what other listeners have stored.
 */
#include "listener/job_names.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace kestrava {
namespace {

constexpr std::string_view kJobPrefix = "job-";

}  // namespace

std::string JobName(std::size_t number, std::string_view extension) {
  std::string digits = std::to_string(number);
  // Pads to six digits and never cuts: 42 becomes "000042", while 1234567 keeps its seven.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return std::string(kJobPrefix) + digits + std::string(extension);
}

std::optional<std::size_t> JobNumber(std::string_view name) {
  // Each extension is 4 characters long with its dot. "job-.prn" just passes here and is refused
  // below for its empty digits.
  if (!name.starts_with(kJobPrefix) || name.size() < kJobPrefix.size() + 4) return std::nullopt;
  const std::string_view extension = name.substr(name.size() - 4);
  if (extension != kStreamExtension && extension != kPictureExtension &&
      extension != kDumpExtension) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(kJobPrefix.size(), name.size() - kJobPrefix.size() - 4);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Writing the number back refuses other spellings: "job-42.png" reads as 42, but JobName gives
  // "job-000042.png".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      number > kLastJobNumber || JobName(number, extension) != name) {
    return std::nullopt;
  }
  return number;
}

std::vector<std::size_t> JobsIn(const JobFolder& folder) {
  std::vector<std::size_t> numbers;
  for (const std::string& name : folder.Names()) {
    if (const std::optional<std::size_t> number = JobNumber(name)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  // A job with all three files was added three times; the sort has put equal numbers side by side,
  // as unique needs.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::size_t HighestJob(const JobFolder& folder) {
  std::size_t highest = 0;
  for (const std::string& name : folder.Names()) {
    if (const std::optional<std::size_t> number = JobNumber(name)) {
      highest = std::max(highest, *number);
    }
  }
  return highest;
}

std::string ShownJobFile(const std::string& folder, std::size_t number,
                         std::string_view extension) {
  std::string shown = folder;
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (!shown.empty() && shown.back() != '/' && shown.back() != separator) shown += separator;
  return shown + JobName(number, extension);
}

}  // namespace kestrava
