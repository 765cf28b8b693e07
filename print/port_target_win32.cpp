#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "print/port_target.h"
#include "print/system_reason_win32.h"

namespace kestrava {
namespace {

class HandleTarget final : public PortTarget {
 public:
  HandleTarget(HANDLE handle, bool character_device)
      : handle_(handle), character_device_(character_device) {}
  HandleTarget(const HandleTarget&) = delete;
  HandleTarget& operator=(const HandleTarget&) = delete;
  ~HandleTarget() override { Release(); }

  bool IsCharacterDevice() const override { return character_device_; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(
          std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
        reason_ = SystemReason(GetLastError());
        return false;
      }
      if (written == 0) {
        reason_ = "the port took no bytes";
        return false;
      }
      // A short write is not a failure: the rest follows in the next call.
      bytes = bytes.subspan(written);
    }
    return true;
  }

  bool Release() override {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    if (!closed) reason_ = SystemReason(GetLastError());
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  HANDLE handle_;
  bool character_device_;
  std::string reason_;
};

}  // namespace

OpenedTarget OpenPlatformTarget(std::string_view name) {
  OpenedTarget opened{nullptr, {std::string(name), {}}};
  if (name.empty()) {
    opened.failure.reason = "no port name";
    return opened;
  }
  if (name.find('\0') != std::string_view::npos) {
    opened.failure.reason = "the name holds a NUL character";
    return opened;
  }
  // The name goes to the platform as typed: "LPT1" is Windows' own device name.
  const std::string path(name);
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.failure.reason = SystemReason(GetLastError());
    return opened;
  }
  opened.target = std::make_unique<HandleTarget>(handle, GetFileType(handle) == FILE_TYPE_CHAR);
  return opened;
}

}  // namespace kestrava
