#pragma once

#include <windows.h>

#include <winspool.h>

#include <string>
#include <utility>

#include "spooler/queue_view.h"

namespace kestrava {

// The spooler's functions. WINSPOOL.DRV is no known DLL, so a copy beside the program would be
// loaded in its place if it were imported: it is loaded from the system folder alone, and only
// when a queue is named or listed.
struct Winspool {
  decltype(&OpenPrinterW) OpenPrinter = nullptr;
  decltype(&ClosePrinter) ClosePrinter = nullptr;
  decltype(&StartDocPrinterW) StartDocPrinter = nullptr;
  decltype(&StartPagePrinter) StartPagePrinter = nullptr;
  decltype(&WritePrinter) WritePrinter = nullptr;
  decltype(&EndPagePrinter) EndPagePrinter = nullptr;
  decltype(&EndDocPrinter) EndDocPrinter = nullptr;
  decltype(&AbortPrinter) AbortPrinter = nullptr;
  decltype(&GetDefaultPrinterW) GetDefaultPrinter = nullptr;
  decltype(&GetPrinterW) GetPrinter = nullptr;
  decltype(&EnumPrintersW) EnumPrinters = nullptr;
  // Why the spooler cannot be used, when it cannot.
  std::string problem;
};

// Returns the spooler's functions, loading them the first time.
const Winspool& LoadWinspool();

// A printer the spooler opened, closed again when destroyed.
class OpenedPrinter {
 public:
  explicit OpenedPrinter(const Winspool& spooler) : spooler_(spooler) {}
  OpenedPrinter(OpenedPrinter&& other) noexcept
      : spooler_(other.spooler_), printer_(std::exchange(other.printer_, nullptr)) {}
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
  ~OpenedPrinter() { Close(); }

  // Opens the printer `name`; false, with the system's error to ask for, when it cannot.
  [[nodiscard]] bool Open(std::wstring& name) {
    Close();
    return spooler_.OpenPrinter(name.data(), &printer_, nullptr) != 0;
  }

  HANDLE get() const { return printer_; }
  explicit operator bool() const { return printer_ != nullptr; }

  void Close() {
    if (printer_) spooler_.ClosePrinter(std::exchange(printer_, nullptr));
  }

 private:
  const Winspool& spooler_;
  HANDLE printer_ = nullptr;
};

// Reads a Windows printer's status flags and attributes as the spooler's view of a queue.
QueueView ViewOfWindowsPrinter(DWORD status, DWORD attributes);

}  // namespace kestrava
