#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "encoding/wide_win32.h"
#include "i18n/translation.h"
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
  QueueTarget(const Winspool& spooler, OpenedPrinter printer, DWORD job, std::string refusal)
      : spooler_(spooler),
        printer_(std::move(printer)),
        job_(job),
        started_(job != 0),
        refusal_(std::move(refusal)) {}
  QueueTarget(const QueueTarget&) = delete;
  QueueTarget& operator=(const QueueTarget&) = delete;
  ~QueueTarget() override { static_cast<void>(Abandon()); }

  bool IsCharacterDevice() const override { return false; }

  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    if (!started_) return Fail(refusal_);
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!spooler_.WritePrinter(printer_.get(), const_cast<unsigned char*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()), &written) ||
          written == 0) {
        return Fail(SystemReason(GetLastError()));
      }
      bytes = bytes.subspan(written);
    }
    return {};
  }

  Result<void> Release() override {
    if (!printer_) return {};
    Result<void> accepted;
    if (!started_) {
      accepted = Fail(refusal_);
    } else if (!spooler_.EndPagePrinter(printer_.get()) ||
               !spooler_.EndDocPrinter(printer_.get())) {
      accepted = Fail(SystemReason(GetLastError()));
    } else if (Paused()) {
      // A paused printer takes jobs and holds them until it is resumed.
      held_ = HeldJob{{}, std::to_string(job_)};
    }
    printer_.Close();
    return accepted;
  }

  std::optional<HeldJob> Held() const override { return held_; }

  // An incomplete receipt is taken back from the spooler, so that it never prints in part.
  Result<void> Abandon() override {
    if (!printer_) return {};
    Result<void> cancelled;
    if (started_ && !spooler_.AbortPrinter(printer_.get())) {
      cancelled =
          Fail(Translated("the job could not be cancelled: {1}", SystemReason(GetLastError())));
    }
    printer_.Close();
    return cancelled;
  }

 private:
  // Tells whether the printer is paused; a printer that cannot be asked is taken as it was.
  bool Paused() const {
    DWORD size = 0;
    spooler_.GetPrinter(printer_.get(), 2, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !spooler_.GetPrinter(printer_.get(), 2, info.data(), size, &size)) {
      return false;
    }
    const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    return ViewOfWindowsPrinter(printer->Status, printer->Attributes).stopped;
  }

  const Winspool& spooler_;
  OpenedPrinter printer_;
  DWORD job_;
  bool started_;
  // Why the spooler refused to start the job; the pass learns it at its first hand-over.
  std::string refusal_;
  std::optional<HeldJob> held_;
};

}  // namespace

// The local spooler service takes a job's bytes into its own spool file; the limits are those of
// a print server on the network, which the spooler reaches by itself.
OpenedTarget OpenQueueTarget(const PrintQueue& queue, const SpoolerTimeouts&) {
  const std::string where = PrintQueueName(queue);
  if (!queue.server.empty()) {
    return Named(
        where,
        Fail(Translated("on Windows a queue of another server is named as \\\\SERVER\\QUEUE")));
  }
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) return Named(where, Fail(spooler.problem));
  std::wstring name = queue.name.empty() ? DefaultQueue(spooler) : ToWide(queue.name, CP_UTF8);
  if (name.empty()) return Named(where, Fail(Translated("there is no default printer")));
  OpenedPrinter printer(spooler);
  if (!printer.Open(name)) return Named(where, Fail(SystemReason(GetLastError())));
  // Raw: the spooler passes the printer's bytes unchanged, past the printer's driver.
  std::wstring title = ToWide(kJobTitle, CP_UTF8);
  std::wstring raw = L"RAW";
  DOC_INFO_1W document{title.data(), nullptr, raw.data()};
  DWORD job = spooler.StartDocPrinter(printer.get(), 1, reinterpret_cast<BYTE*>(&document));
  if (job != 0 && !spooler.StartPagePrinter(printer.get())) job = 0;
  std::string refusal = job != 0 ? std::string() : SystemReason(GetLastError());
  return NamedTarget{
      std::make_unique<QueueTarget>(spooler, std::move(printer), job, std::move(refusal)), where};
}

// The local spooler service answers by itself; a remote one is reached by the service, within
// its own limits.
Result<QueueView> AskQueue(const PrintQueue& queue, std::chrono::milliseconds) {
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) return Fail(spooler.problem);
  if (!queue.server.empty()) {
    return Fail(Translated("on Windows a queue of another server is named as \\\\SERVER\\QUEUE"));
  }
  std::wstring name = queue.name.empty() ? DefaultQueue(spooler) : ToWide(queue.name, CP_UTF8);
  if (name.empty()) return Fail(Translated("there is no default printer"));
  OpenedPrinter printer(spooler);
  if (!printer.Open(name)) return Fail(SystemReason(GetLastError()));
  DWORD size = 0;
  spooler.GetPrinter(printer.get(), 2, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  const bool got = size > 0 && spooler.GetPrinter(printer.get(), 2, info.data(), size, &size);
  const DWORD error = GetLastError();
  printer.Close();
  if (!got) return Fail(SystemReason(error));
  const auto* printer_info = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  QueueView view = ViewOfWindowsPrinter(printer_info->Status, printer_info->Attributes);
  view.name = FromWide(name, CP_UTF8);
  return view;
}

Result<std::vector<ListedQueue>> ListQueues(std::chrono::milliseconds) {
  const Winspool& spooler = LoadWinspool();
  if (!spooler.problem.empty()) return Fail(spooler.problem);
  // The machine's own printers and its connections to other machines' printers.
  constexpr DWORD kWhich = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD size = 0;
  DWORD count = 0;
  spooler.EnumPrinters(kWhich, nullptr, 2, nullptr, 0, &size, &count);
  std::vector<BYTE> infos(size);
  if (size > 0 && !spooler.EnumPrinters(kWhich, nullptr, 2, infos.data(), size, &size, &count)) {
    return Fail(SystemReason(GetLastError()));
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
