#include <windows.h>

#include <string>
#include <vector>

#include "i18n/translation.h"
#include "i18n/wide_win32.h"
#include "spooler/spooler_target.h"
#include "spooler/winspool_win32.h"
#include "system/system_reason_win32.h"

namespace kestrava {
namespace {

std::wstring DefaultQueue(const Winspool& spooler) {
  DWORD size = 0;
  spooler.GetDefaultPrinter(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!spooler.GetDefaultPrinter(name.data(), &size)) return {};
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

class QueueTarget final : public PortTarget {
 public:
  QueueTarget(const Winspool& spooler, HANDLE printer, bool started, std::string refusal)
      : spooler_(spooler), printer_(printer), started_(started), reason_(std::move(refusal)) {}
  QueueTarget(const QueueTarget&) = delete;
  QueueTarget& operator=(const QueueTarget&) = delete;
  ~QueueTarget() override { static_cast<void>(Abandon()); }

  bool IsCharacterDevice() const override { return false; }

  bool HandOver(std::span<const unsigned char> bytes) override {
    if (!started_) return false;
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!spooler_.WritePrinter(printer_, const_cast<unsigned char*>(bytes.data()),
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
    bool accepted = reason_.empty();
    if (started_) {
      if (!spooler_.EndPagePrinter(printer_) || !spooler_.EndDocPrinter(printer_)) {
        if (accepted) reason_ = SystemReason(GetLastError());
        accepted = false;
      }
    }
    spooler_.ClosePrinter(printer_);
    printer_ = nullptr;
    return accepted;
  }

  // An incomplete receipt is taken back from the spooler, so that it never prints in part.
  std::string Abandon() override {
    if (!printer_) return {};
    std::string left;
    if (started_ && !spooler_.AbortPrinter(printer_)) {
      left = Translated("the job could not be cancelled: {1}", SystemReason(GetLastError()));
    }
    spooler_.ClosePrinter(printer_);
    printer_ = nullptr;
    return left;
  }

  std::string FailureReason() const override { return reason_; }

 private:
  const Winspool& spooler_;
  HANDLE printer_;
  bool started_;
  std::string reason_;
};

}  // namespace

// The local spooler service takes a job's bytes into its own spool file; the limits are those of
// a print server on the network, which the spooler reaches by itself.
OpenedTarget OpenQueueTarget(const PrintQueue& queue, const SpoolerTimeouts&) {
  OpenedTarget opened{nullptr, {PrintQueueName(queue), {}}};
  if (!queue.server.empty()) {
    opened.failure.reason =
        Translated("on Windows a queue of another server is named as \\\\SERVER\\QUEUE");
    return opened;
  }
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) {
    opened.failure.reason = spooler.problem;
    return opened;
  }
  std::wstring name = queue.name.empty() ? DefaultQueue(spooler) : ToWide(queue.name, CP_UTF8);
  if (name.empty()) {
    opened.failure.reason = Translated("there is no default printer");
    return opened;
  }
  HANDLE printer = nullptr;
  if (!spooler.OpenPrinter(name.data(), &printer, nullptr)) {
    opened.failure.reason = SystemReason(GetLastError());
    return opened;
  }
  // Raw: the spooler passes the printer's bytes unchanged, past the printer's driver.
  std::wstring title = ToWide(kJobTitle, CP_UTF8);
  std::wstring raw = L"RAW";
  DOC_INFO_1W document{title.data(), nullptr, raw.data()};
  const bool started =
      spooler.StartDocPrinter(printer, 1, reinterpret_cast<BYTE*>(&document)) != 0 &&
      spooler.StartPagePrinter(printer) != 0;
  opened.target = std::make_unique<QueueTarget>(
      spooler, printer, started, started ? std::string() : SystemReason(GetLastError()));
  return opened;
}

QueueView AskQueue(const PrintQueue& queue) {
  QueueView missing;
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) {
    missing.message = spooler.problem;
    return missing;
  }
  if (!queue.server.empty()) {
    missing.message =
        Translated("on Windows a queue of another server is named as \\\\SERVER\\QUEUE");
    return missing;
  }
  std::wstring name = queue.name.empty() ? DefaultQueue(spooler) : ToWide(queue.name, CP_UTF8);
  if (name.empty()) {
    missing.message = Translated("there is no default printer");
    return missing;
  }
  HANDLE printer = nullptr;
  if (!spooler.OpenPrinter(name.data(), &printer, nullptr)) {
    missing.message = SystemReason(GetLastError());
    return missing;
  }
  DWORD size = 0;
  spooler.GetPrinter(printer, 2, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  const bool got = size > 0 && spooler.GetPrinter(printer, 2, info.data(), size, &size);
  const DWORD error = GetLastError();
  spooler.ClosePrinter(printer);
  if (!got) {
    missing.message = SystemReason(error);
    return missing;
  }
  const auto* printer_info = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  return ViewOfWindowsPrinter(printer_info->Status, printer_info->Attributes);
}

std::vector<ListedQueue> ListQueues(std::string& problem) {
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) {
    problem = spooler.problem;
    return {};
  }
  // The machine's own printers and its connections to other machines' printers.
  constexpr DWORD kWhich = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD size = 0;
  DWORD count = 0;
  spooler.EnumPrinters(kWhich, nullptr, 2, nullptr, 0, &size, &count);
  std::vector<BYTE> infos(size);
  if (size > 0 && !spooler.EnumPrinters(kWhich, nullptr, 2, infos.data(), size, &size, &count)) {
    problem = SystemReason(GetLastError());
    return {};
  }
  const std::wstring default_queue = DefaultQueue(spooler);
  std::vector<ListedQueue> queues;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(infos.data());
  for (DWORD i = 0; i < count && size > 0; ++i) {
    const std::wstring name = printers[i].pPrinterName ? printers[i].pPrinterName : L"";
    queues.push_back({FromWide(name, CP_UTF8),
                      ViewOfWindowsPrinter(printers[i].Status, printers[i].Attributes),
                      name == default_queue});
  }
  return queues;
}

}  // namespace kestrava
