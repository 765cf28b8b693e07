#include "encoding/codepage.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <iconv.h>

namespace kestrava {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0 when the bytes are not well-formed UTF-8
};

// Decodes one UTF-8 sequence, refusing overlong forms, surrogates and values above U+10FFFF.
Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

class Converter {
 public:
  Converter() : handle_(iconv_open("CP936", "UTF-8")) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::generic_category(), "iconv_open CP936");
    }
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { iconv_close(handle_); }

  Cp936Text Convert(std::string_view utf8) {
    Cp936Text result;
    // Code page 936 never needs more bytes than UTF-8 for the same text.
    std::string out(utf8.size(), '\0');
    char* in_ptr = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
      if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
        break;
      }
      if (errno != EILSEQ) {
        throw std::system_error(errno, std::generic_category(), "iconv to CP936");
      }
      // The text is known to be well-formed, so iconv stopped at a character CP936 cannot hold.
      const Decoded decoded = DecodeUtf8(utf8, utf8.size() - in_left);
      result.unmappable.push_back(decoded.code_point);
      *out_ptr++ = '?';
      --out_left;
      in_ptr += decoded.length;
      in_left -= decoded.length;
    }
    out.resize(out.size() - out_left);
    result.bytes = std::move(out);
    return result;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeUtf8(text, at);
    if (decoded.length == 0) return at;
    at += decoded.length;
  }
  return std::nullopt;
}

std::optional<Cp936Text> ToCp936(std::string_view utf8) {
  if (FindInvalidUtf8(utf8)) return std::nullopt;
  thread_local Converter converter;
  return converter.Convert(utf8);
}

std::optional<std::string> FromCp936(std::string_view cp936) {
  thread_local const iconv_t handle = iconv_open("UTF-8", "CP936");
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "iconv_open UTF-8");
  }
  iconv(handle, nullptr, nullptr, nullptr, nullptr);
  // One code page 936 byte never grows past three bytes of UTF-8.
  std::string out(cp936.size() * 3, '\0');
  char* in_ptr = const_cast<char*>(cp936.data());
  std::size_t in_left = cp936.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  if (iconv(handle, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

std::string Utf8Of(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace kestrava
