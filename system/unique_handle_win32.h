#pragma once

#include <windows.h>

#include <utility>

namespace kestrava {

// A handle that closes itself; the close's own outcome is asked for where it matters. Both of
// Windows' ways to say "no handle", null and INVALID_HANDLE_VALUE, hold none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      static_cast<void>(Close());
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { static_cast<void>(Close()); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Closes the handle; returns the error the close reported, or 0.
  [[nodiscard]] DWORD Close() {
    if (!handle_) return 0;
    return CloseHandle(std::exchange(handle_, nullptr)) ? 0 : GetLastError();
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace kestrava
