#pragma once

#include <windows.h>

#include <winspool.h>

#include <string>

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

// Reads a Windows printer's status flags and attributes as the spooler's view of a queue.
QueueView ViewOfWindowsPrinter(DWORD status, DWORD attributes);

}  // namespace kestrava
