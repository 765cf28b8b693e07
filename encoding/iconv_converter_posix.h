#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace kestrava {

// One of the C library's converters, closed with its owner; one that the library lacks converts
// nothing, and says why.
class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from)
      : handle_(iconv_open(to, from)), error_(handle_ == kNone ? errno : 0) {}
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  ~IconvConverter() {
    if (handle_ != kNone) iconv_close(handle_);
  }

  // Returns why the library gave no converter, as errno says it, or 0.
  int error() const { return error_; }

  // Converts as much as it can; returns false with errno set where it had to stop.
  [[nodiscard]] bool Convert(char*& in, std::size_t& in_left, char*& out, std::size_t& out_left) {
    if (handle_ == kNone) {
      errno = error_;
      return false;
    }
    return iconv(handle_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
  }

  // Forgets any shift state a stateful code set left from the last conversion.
  void Reset() {
    if (handle_ != kNone) iconv(handle_, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  // iconv_open's failure is this value, an integer as a pointer, by the C library's own word.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t handle_;
  int error_;
};

}  // namespace kestrava
