/*
 * Binds the Windows print spooler's functions at run time and translates a printer's state into
 * the form shared with other spoolers. The loader returns a table of function pointers whose
 * problem text is empty only when every lookup succeeded, so callers read that text before calling
 * through a pointer. The translation is a pure function of two flag words and needs no loaded
 * spooler.
 */
#include "spooler/winspool_win32.h"

#include "i18n/translation.h"
#include "system/system_library_win32.h"
#include "system/system_reason_win32.h"

namespace kestrava {

const Winspool& LoadWinspool() {
  // Runs once, on the first call, even if several threads arrive together. A failure is kept as
  // well: later calls return the same problem without trying again.
  static const Winspool spooler = [] {
    Winspool loaded;
    const HMODULE module = LoadSystemLibrary(L"winspool.drv");
    if (!module) {
      loaded.problem =
          Translated("the print spooler cannot be loaded: {1}", SystemReason(GetLastError()));
      return loaded;
    }
    // The chain stops at the first function not found, so the fields after it stay null.
    const bool found = FindFunction(module, "OpenPrinterW", loaded.OpenPrinter) &&
                       FindFunction(module, "ClosePrinter", loaded.ClosePrinter) &&
                       FindFunction(module, "StartDocPrinterW", loaded.StartDocPrinter) &&
                       FindFunction(module, "StartPagePrinter", loaded.StartPagePrinter) &&
                       FindFunction(module, "WritePrinter", loaded.WritePrinter) &&
                       FindFunction(module, "EndPagePrinter", loaded.EndPagePrinter) &&
                       FindFunction(module, "EndDocPrinter", loaded.EndDocPrinter) &&
                       FindFunction(module, "AbortPrinter", loaded.AbortPrinter) &&
                       FindFunction(module, "GetDefaultPrinterW", loaded.GetDefaultPrinter) &&
                       FindFunction(module, "GetPrinterW", loaded.GetPrinter) &&
                       FindFunction(module, "EnumPrintersW", loaded.EnumPrinters);
    if (!found) loaded.problem = Translated("the print spooler lacks a function this tool needs");
    return loaded;
  }();
  return spooler;
}

QueueView ViewOfWindowsPrinter(DWORD status, DWORD attributes) {
  QueueView view;
  view.stopped = (status & PRINTER_STATUS_PAUSED) != 0;
  view.processing =
      (status & (PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING | PRINTER_STATUS_BUSY)) != 0;
  // Pausing does not clear this: a status of just PRINTER_STATUS_PAUSED gives stopped and
  // accepting both true.
  view.accepting = (status & PRINTER_STATUS_PENDING_DELETION) == 0;
  // In the spooler's standard words, so that one rule reads every spooler's view.
  const std::pair<DWORD, const char*> reasons[] = {
      {PRINTER_STATUS_PAPER_OUT, "media-empty-error"},
      {PRINTER_STATUS_OFFLINE, "offline-report"},
      {PRINTER_STATUS_NOT_AVAILABLE, "offline-report"},
      {PRINTER_STATUS_PAPER_JAM, "media-jam-error"},
      {PRINTER_STATUS_PAPER_PROBLEM, "media-problem-error"},
      {PRINTER_STATUS_DOOR_OPEN, "door-open-error"},
      {PRINTER_STATUS_NO_TONER, "toner-empty-error"},
      {PRINTER_STATUS_OUT_OF_MEMORY, "out-of-memory-error"},
      {PRINTER_STATUS_USER_INTERVENTION, "user-intervention-error"},
      {PRINTER_STATUS_ERROR, "other-error"},
  };
  // Flags combine, so one status can yield several reasons, in table order: PAPER_OUT with
  // DOOR_OPEN gives "media-empty-error", then "door-open-error".
  for (const auto& [flag, reason] : reasons) {
    if (status & flag) view.reasons.emplace_back(reason);
  }
  // This is a printer setting kept apart from the status, so it is reported even when status is 0.
  if (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) view.reasons.emplace_back("offline-report");
  return view;
}

}  // namespace kestrava
