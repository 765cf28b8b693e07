#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "device/device_lock_win32.h"
#include "device/in_use.h"
#include "device/local_target.h"
#include "device/windows_path_win32.h"
#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "interruption/interruption_win32.h"
#include "system/system_reason_win32.h"
#include "system/unique_handle_win32.h"

namespace kestrava {
namespace {

class HandleTarget final : public PortTarget {
 public:
  HandleTarget(UniqueHandle handle, bool character_device, DeviceLock device_lock)
      : handle_(std::move(handle)),
        character_device_(character_device),
        device_lock_(std::move(device_lock)) {}
  HandleTarget(const HandleTarget&) = delete;
  HandleTarget& operator=(const HandleTarget&) = delete;
  ~HandleTarget() override { static_cast<void>(Release()); }

  bool IsCharacterDevice() const override { return character_device_; }

  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      if (PassInterrupted()) return Fail(InterruptedWhilePrinting());
      const DWORD chunk = static_cast<DWORD>(
          std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
      const Result<DWORD> written = Write(bytes.data(), chunk);
      if (!written) return Unexpected{written.error()};
      if (*written == 0) return Fail(Translated("the port took no bytes"));
      // A short write is not a failure: the rest follows in the next call.
      offset_ += *written;
      bytes = bytes.subspan(*written);
    }
    return {};
  }

  Result<void> Release() override {
    static_cast<void>(done_.Close());
    if (!handle_) return {};
    const DWORD error = handle_.Close();
    device_lock_.Unlock();
    if (error != 0) return Fail(SystemReason(error));
    return {};
  }

  // A serial port's queued bytes would go on printing after the pass has said it stopped.
  Result<void> Abandon() override {
    if (handle_ && character_device_) PurgeComm(handle_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
    static_cast<void>(Release());
    return {};
  }

 private:
  // One write, waited for beside the event that a stopped pass sets: a port nobody reads holds
  // the write, and only a write of the handle's own can be called off from here. Returns how many
  // bytes went.
  Result<DWORD> Write(const unsigned char* bytes, DWORD count) {
    OVERLAPPED pending{};
    // A file has no position of its own when written this way; a device ignores it.
    pending.Offset = static_cast<DWORD>(offset_);
    pending.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    pending.hEvent = done_.get();
    DWORD written = 0;
    if (!WriteFile(handle_.get(), bytes, count, nullptr, &pending) &&
        GetLastError() != ERROR_IO_PENDING) {
      return Fail(SystemReason(GetLastError()));
    }
    const HANDLE events[] = {done_.get(), PassInterruptedEvent()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(handle_.get(), &pending);
      GetOverlappedResult(handle_.get(), &pending, &written, TRUE);
      return Fail(InterruptedWhilePrinting());
    }
    if (!GetOverlappedResult(handle_.get(), &pending, &written, TRUE)) {
      return Fail(SystemReason(GetLastError()));
    }
    return written;
  }

  UniqueHandle handle_;
  bool character_device_;
  DeviceLock device_lock_;
  UniqueHandle done_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::uint64_t offset_ = 0;
};

}  // namespace

OpenedTarget OpenLocalTarget(std::string_view name) {
  const std::string where(name);
  // The name goes to the platform as Windows gives names, in UTF-16, so that a path in any
  // language opens; a numbered port opens its device, COM12 as much as COM1.
  const std::wstring path = PortPath(name);
  UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!handle) return Named(where, Fail(SystemReason(GetLastError())));
  const bool character_device = GetFileType(handle.get()) == FILE_TYPE_CHAR;
  // One pass at a time on a device: a second pass would interleave its bytes with the first's.
  std::optional<DeviceLock> lock =
      character_device ? LockDevice(name) : std::make_optional<DeviceLock>();
  if (!lock) return Named(where, Fail(InUseReason(PortHolder::kPass)));
  return NamedTarget{
      std::make_unique<HandleTarget>(std::move(handle), character_device, std::move(*lock)), where};
}

std::optional<std::string> FileInPlaceOfAWindowsDevice(std::string_view) { return std::nullopt; }

}  // namespace kestrava
