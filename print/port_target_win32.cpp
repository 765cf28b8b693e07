/*
 * Opens a named Windows device or file and wraps its handle as a target that writes synchronously.
 * A character device must also win a lock, which the target keeps until its handle is closed. The
 * last failure's reason stays in the target for the caller to ask for.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "encoding/translation.h"
#include "print/device_lock_win32.h"
#include "print/port_target.h"
#include "print/system_reason_win32.h"

namespace kestrava {
namespace {

class HandleTarget final : public PortTarget {
 public:
  HandleTarget(HANDLE handle, bool character_device, HANDLE device_lock)
      : handle_(handle), character_device_(character_device), device_lock_(device_lock) {}
  HandleTarget(const HandleTarget&) = delete;
  HandleTarget& operator=(const HandleTarget&) = delete;
  ~HandleTarget() override { Release(); }

  bool IsCharacterDevice() const override { return character_device_; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      // WriteFile counts in 32 bits, so a longer span goes in pieces: 5,000,000,000 bytes as
      // 4,294,967,295 and then 705,032,705.
      const DWORD chunk = static_cast<DWORD>(
          std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
        reason_ = SystemReason(GetLastError());
        return false;
      }
      // Success with nothing taken would leave the span as it is and loop forever, so it counts as
      // a failure.
      if (written == 0) {
        reason_ = Translated("the port took no bytes");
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
    // Marks the target released even when closing failed, so the destructor's call does nothing.
    handle_ = INVALID_HANDLE_VALUE;
    // The lock goes last, so no other pass gets it while this handle is open; closing a
    // semaphore's handle alone would not give its count back.
    if (device_lock_) {
      ReleaseSemaphore(device_lock_, 1, nullptr);
      CloseHandle(device_lock_);
      device_lock_ = nullptr;
    }
    return closed;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  HANDLE handle_;
  bool character_device_;
  HANDLE device_lock_;
  std::string reason_;
};

}  // namespace

OpenedTarget OpenLocalTarget(std::string_view name) {
  OpenedTarget opened{nullptr, {std::string(name), {}}};
  // The name goes to the platform as typed: "LPT1" is Windows' own device name.
  const std::string path(name);
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.failure.reason = SystemReason(GetLastError());
    return opened;
  }
  const bool character_device = GetFileType(handle) == FILE_TYPE_CHAR;
  // One pass at a time on a device: a second pass would interleave its bytes with the first's.
  std::optional<HANDLE> lock = HANDLE{nullptr};
  // A null handle means no lock is needed, as for a file; an empty optional means the device was
  // refused.
  if (character_device) lock = LockDevice(path);
  if (!lock) {
    CloseHandle(handle);
    opened.failure.reason = Translated("the device is in use by another pass");
    return opened;
  }
  opened.target = std::make_unique<HandleTarget>(handle, character_device, *lock);
  return opened;
}

}  // namespace kestrava
