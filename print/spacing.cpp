#include "print/spacing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "print/errors.h"

namespace kestrava {
namespace {

// Stands for every number beyond 33 bits, however long: far enough out of range for a sign not
// to bring it back, and small enough that the sign never overflows.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 33;

// Reads at least one digit and nothing else. Leading zeros never count against the range.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, int base) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (error == std::errc::invalid_argument || stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) return kTooBig;
  return std::min(value, kTooBig);
}

std::optional<std::int32_t> Convert(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));

  std::string_view hex_digits;
  bool hex = false;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
    hex = true, hex_digits = text.substr(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    hex = true, hex_digits = text.substr(2);
  }
  if (hex) {
    const std::optional<std::uint64_t> value = ReadDigits(hex_digits, 16);
    if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  }

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::optional<std::uint64_t> value = ReadDigits(text, 10);
  if (!value) return std::nullopt;
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
  if (signed_value < INT32_MIN || signed_value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(signed_value);
}

}  // namespace

std::int32_t ConvertSpacing(std::string_view text) {
  if (const std::optional<std::int32_t> value = Convert(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace kestrava
