#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "device/device_lock_win32.h"
#include "device/local_target.h"
#include "device/windows_path_win32.h"
#include "i18n/translation.h"
#include "port/interruption.h"
#include "port/interruption_win32.h"
#include "system/system_reason_win32.h"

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
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      const DWORD chunk = static_cast<DWORD>(
          std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      const std::optional<DWORD> written = Write(bytes.data(), chunk);
      if (!written) return false;
      if (*written == 0) return Fail(Translated("the port took no bytes"));
      // A short write is not a failure: the rest follows in the next call.
      offset_ += *written;
      bytes = bytes.subspan(*written);
    }
    return true;
  }

  bool Release() override {
    if (done_) {
      CloseHandle(done_);
      done_ = nullptr;
    }
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != 0;
    if (!closed) reason_ = SystemReason(GetLastError());
    handle_ = INVALID_HANDLE_VALUE;
    if (device_lock_) {
      ReleaseSemaphore(device_lock_, 1, nullptr);
      CloseHandle(device_lock_);
      device_lock_ = nullptr;
    }
    return closed;
  }

  // A serial port's queued bytes would go on printing after the pass has said it stopped.
  std::string Abandon() override {
    if (handle_ != INVALID_HANDLE_VALUE && character_device_) {
      PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    static_cast<void>(Release());
    return {};
  }

  std::string FailureReason() const override { return reason_; }

 private:
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  // One write, waited for beside the event that a stopped pass sets: a port nobody reads holds
  // the write, and only a write of the handle's own can be called off from here. Returns how many
  // bytes went, or nothing after a failure.
  std::optional<DWORD> Write(const unsigned char* bytes, DWORD count) {
    OVERLAPPED pending{};
    // A file has no position of its own when written this way; a device ignores it.
    pending.Offset = static_cast<DWORD>(offset_);
    pending.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    pending.hEvent = done_;
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, count, nullptr, &pending) &&
        GetLastError() != ERROR_IO_PENDING) {
      Fail(SystemReason(GetLastError()));
      return std::nullopt;
    }
    const HANDLE events[] = {done_, PassInterruptedEvent()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(handle_, &pending);
      GetOverlappedResult(handle_, &pending, &written, TRUE);
      Fail(InterruptedWhilePrinting());
      return std::nullopt;
    }
    if (!GetOverlappedResult(handle_, &pending, &written, TRUE)) {
      Fail(SystemReason(GetLastError()));
      return std::nullopt;
    }
    return written;
  }

  HANDLE handle_;
  bool character_device_;
  HANDLE device_lock_;
  HANDLE done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::uint64_t offset_ = 0;
  std::string reason_;
};

}  // namespace

OpenedTarget OpenLocalTarget(std::string_view name) {
  OpenedTarget opened{nullptr, {std::string(name), {}}};
  // The name goes to the platform as Windows gives names, in UTF-16, so that a path in any
  // language opens; a numbered port opens its device, COM12 as much as COM1.
  const std::wstring path = PortPath(name);
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.failure.reason = SystemReason(GetLastError());
    return opened;
  }
  const bool character_device = GetFileType(handle) == FILE_TYPE_CHAR;
  // One pass at a time on a device: a second pass would interleave its bytes with the first's.
  std::optional<HANDLE> lock = HANDLE{nullptr};
  if (character_device) lock = LockDevice(name);
  if (!lock) {
    CloseHandle(handle);
    opened.failure.reason = Translated("the device is in use by another pass");
    return opened;
  }
  opened.target = std::make_unique<HandleTarget>(handle, character_device, *lock);
  return opened;
}

}  // namespace kestrava
