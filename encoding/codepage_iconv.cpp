#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <iconv.h>

#include "encoding/codepage_platform.h"

namespace kestrava {
namespace {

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

Cp936Text EncodeWellFormed(std::string_view utf8) {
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

}  // namespace kestrava
