/*
 * Prints raw bytes to a Windows queue through the winspool calls. OpenQueueTarget settles the
 * queue's name, opens the printer and starts a document and a page; the QueueTarget then owns the
 * printer handle, writes the bytes and closes everything in Release. A start that fails still
 * yields a target, which holds the reason and refuses its first HandOver.
 */
#include <windows.h>

#include <winspool.h>

#include <string>
#include <vector>

#include "encoding/wide_win32.h"
#include "print/spooler_target.h"
#include "print/system_reason_win32.h"

namespace kestrava {
namespace {

std::wstring DefaultQueue() {
  DWORD size = 0;
  // The first call only asks for the size, which counts the closing null: "Till" needs 5, and the
  // name is cut back to 4 below.
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

class QueueTarget final : public PortTarget {
 public:
  QueueTarget(HANDLE printer, bool started, std::string refusal)
      : printer_(printer), started_(started), reason_(std::move(refusal)) {}
  QueueTarget(const QueueTarget&) = delete;
  QueueTarget& operator=(const QueueTarget&) = delete;
  ~QueueTarget() override { Release(); }

  bool IsCharacterDevice() const override { return false; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    if (!started_) return false;
    // WritePrinter may take only part: if 600 of 1000 bytes are written, the next turn offers the
    // remaining 400. A write of zero bytes counts as failure, or the loop would not end.
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WritePrinter(printer_, const_cast<unsigned char*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()), &written) ||
          written == 0) {
        reason_ = SystemReason(GetLastError());
        return false;
      }
      bytes = bytes.subspan(written);
    }
    return true;
  }

  bool Release() override {
    if (!printer_) return true;
    // An earlier failure keeps the result false even when the job then ends well, and its reason
    // is not overwritten.
    bool accepted = reason_.empty();
    if (started_) {
      if (!EndPagePrinter(printer_) || !EndDocPrinter(printer_)) {
        if (accepted) reason_ = SystemReason(GetLastError());
        accepted = false;
      }
    }
    ClosePrinter(printer_);
    printer_ = nullptr;
    return accepted;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  HANDLE printer_;
  bool started_;
  std::string reason_;
};

}  // namespace

OpenedTarget OpenQueueTarget(const PrintQueue& queue) {
  OpenedTarget opened{nullptr, {PrintQueueName(queue), {}}};
  if (!queue.server.empty()) {
    opened.failure.reason = "on Windows a queue of another server is named as \\\\SERVER\\QUEUE";
    return opened;
  }
  std::wstring name = queue.name.empty() ? DefaultQueue() : ToWide(queue.name, CP_ACP);
  if (name.empty()) {
    opened.failure.reason = "there is no default printer";
    return opened;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    opened.failure.reason = SystemReason(GetLastError());
    return opened;
  }
  // Raw: the spooler passes the printer's bytes unchanged, past the printer's driver.
  std::wstring title = ToWide(kJobTitle, CP_ACP);
  // DOC_INFO_1W takes pointers to writable text, so both strings are named variables that live
  // through the call.
  std::wstring raw = L"RAW";
  DOC_INFO_1W document{title.data(), nullptr, raw.data()};
  const bool started = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) != 0 &&
                       StartPagePrinter(printer) != 0;
  opened.target = std::make_unique<QueueTarget>(
      printer, started, started ? std::string() : SystemReason(GetLastError()));
  return opened;
}

}  // namespace kestrava
