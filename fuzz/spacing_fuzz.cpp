// The spacing conversion against a small model of its own: same value or same refusal, and
// nothing else ever happens.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "print/errors.h"
#include "print/spacing.h"

namespace {

// Empty text fails too, which refuses a bare prefix or sign such as "0x" or "-". Model relies on
// this where it subtracts one from size() after the check.
bool AllOf(std::string_view text, bool (*accept)(char)) {
  for (char c : text) {
    if (!accept(c)) return false;
  }
  return !text.empty();
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::int32_t> Model(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // A prefix match always returns from inside the loop. A sign before a prefix is not hexadecimal:
  // "-0x10" reaches the decimal branch and fails at the x.
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      std::string_view digits = text.substr(prefix.size());
      if (!AllOf(digits, IsHex)) return std::nullopt;
      // For all zeros find_first_not_of gives npos, so the minimum keeps the last digit: "0000"
      // becomes "0", not empty text.
      digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
      std::uint64_t value = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      // Hexadecimal covers the full 32 bits and wraps into the sign: "$FFFFFFFF" gives -1, while
      // "$100000000" is refused.
      if (error != std::errc() || value > 0xFFFFFFFFu) return std::nullopt;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!AllOf(text, IsDecimal)) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  // The sign is applied after parsing, so 64 bits are needed: "-2147483648" first reads as
  // 2147483648, which does not fit in 32.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Model(text);
  // Only EConvertError counts as a refusal; another exception leaves the function and ends the
  // run.
  try {
    const std::int32_t value = kestrava::ConvertSpacing(text);
    FUZZ_REQUIRE(expected.has_value() && *expected == value);
  } catch (const kestrava::EConvertError& error) {
    FUZZ_REQUIRE(!expected.has_value());
    // what() ends at the first NUL, so c_str() cuts the expected message there too when the input
    // holds one.
    FUZZ_REQUIRE(std::string(error.what()) ==
                 ("'" + text + "' is not a valid integer value").c_str());
  }
  return 0;
}
