#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "port/limits.h"
#include "port/port_address.h"
#include "spooler/queue_view.h"

namespace kestrava {

// Whether a receipt can be printed on a port now.
enum class PortState {
  kReady,
  kBusy,         // another pass or program holds it, or the printer says it is busy
  kPaperOut,     // the printer or the spooler reports no paper
  kOffline,      // the printer is off line or not selected
  kError,        // the printer or the spooler reports another error
  kStopped,      // a queue that is paused or disabled
  kRejecting,    // a queue that accepts no jobs
  kUnreachable,  // no such device, host or queue; a refused connection; the spooler down
};

// Returns the state as the command-line tool prints it: "ready", "paper-out" …
[[nodiscard]] std::string_view StateName(PortState state);

// What was asked of a port and what answered.
struct PortStatus {
  PortState state = PortState::kUnreachable;
  std::string detail;
  bool operator==(const PortStatus&) const = default;
};

// Asks whether a receipt can be printed on `name` now, without sending a byte to it and without
// creating or emptying any file, giving a printer or spooler `answer` to answer in: a device for
// its printer's status, a network printer for a connection, a queue for its spooler's view, a file
// path for its folder.
PortStatus AskPortStatus(std::string_view name, std::chrono::milliseconds answer = kAnswerTime);

// A port this machine can print on now: its name as typed into --port or the window's port box,
// and what it is.
struct PortListing {
  std::string name;
  std::string description;
  bool operator==(const PortListing&) const = default;
};

// What the machine offers: its ports, and why its print queues are missing when the spooler
// could not be asked; the devices are listed all the same.
struct PortList {
  std::vector<PortListing> ports;
  std::string queues_unlisted;
};

// Lists the ports this machine can print on now: its devices, then its print queues, giving the
// spooler `answer` to answer in.
PortList ListPorts(std::chrono::milliseconds answer = kAnswerTime);

// The status lines a parallel printer drives (IEEE 1284, as Linux's parallel printer driver
// gives them to LPGETSTATUS, BUSY inverted), read as a state.
PortStatus StatusOfPrinterLines(std::uint8_t lines);

// The status byte of the USB printer class (paper empty, select, not error; the other bits are
// reserved, so nothing here says busy), as Linux's USB printer driver and Windows' USB printing
// class give it, read as a state.
PortStatus StatusOfUsbPrinter(std::uint8_t status);

// A queue as the spooler describes it, read as a state: accepting jobs or not, paused or
// stopped, and the reasons it gives ("media-empty-error", "offline-report" …).
PortStatus StatusOfQueue(const QueueView& queue);

}  // namespace kestrava
