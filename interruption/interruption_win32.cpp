#include <windows.h>

#include <atomic>

#include "i18n/translation.h"
#include "interruption/interruption.h"
#include "interruption/interruption_win32.h"

namespace kestrava {
namespace {

std::atomic<int> armed{0};
std::atomic<int> caught{0};
volatile int caught_for_c = 0;
// Set with `caught`, for the waits of the pass; and what says the pass has given its port back.
const HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE pass_over = nullptr;

// Windows runs a console's control handler on a thread of its own, so it may wait. A blocked
// write is not cut short from here (Wine cannot cancel another thread's synchronous I/O): the
// pass's waits watch the event instead.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (armed.load() == 0) {
    // The usual effect, as the default handler has it: the program ends at once with
    // STATUS_CONTROL_C_EXIT. Ended here rather than by the default handler's ExitProcess, which
    // waits on the C runtime's lock of a stream that the program is blocked reading.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
  }
  caught.store(static_cast<int>(event) + 1);
  caught_for_c = 1;
  SetEvent(stopped);
  // Closing the console, logging off and shutting down end the program once this returns: the
  // pass is given the time Windows allows to give its port back and say so.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(pass_over, 4000);
  }
  return TRUE;
}

// The stop of the pass that runs on this thread, if it has one, and the event it sets.
thread_local PassStop* this_threads_stop = nullptr;
thread_local HANDLE this_threads_event = nullptr;

}  // namespace

struct PassStop::Platform {
  // Set once the stop is asked for: the pass's waits watch it beside their own completion.
  HANDLE event;
};

PassStop::PassStop() : platform_(new Platform{CreateEventW(nullptr, TRUE, FALSE, nullptr)}) {
  this_threads_stop = this;
  this_threads_event = platform_->event;
}

PassStop::~PassStop() {
  if (this_threads_stop == this) {
    this_threads_stop = nullptr;
    this_threads_event = nullptr;
  }
  if (platform_->event) CloseHandle(platform_->event);
  delete platform_;
}

void PassStop::Request() {
  requested_.store(1);
  requested_for_c_ = 1;
  if (platform_->event) SetEvent(platform_->event);
}

PassInterruption::PassInterruption() {
  armed.store(0);
  caught.store(0);
  caught_for_c = 0;
  ResetEvent(stopped);
  pass_over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Where the parent started the program with Ctrl+C ignored, Windows keeps it ignored and never
  // calls the handler for it.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

PassInterruption::~PassInterruption() {
  if (pass_over) SetEvent(pass_over);
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  armed.store(0);
  // Left open: a handler still running on its own thread may be waiting on it.
  pass_over = nullptr;
}

void PassInterruption::Arm() { armed.store(1); }

std::string EventsThatStopAPass() {
  return Translated("Ctrl+C, Ctrl+Break or closing the console");
}

bool PassInterrupted() {
  if (this_threads_stop != nullptr && this_threads_stop->requested_.load() != 0) return true;
  return caught.load() != 0;
}

HANDLE PassInterruptedEvent() {
  return this_threads_event != nullptr ? this_threads_event : stopped;
}

int* PassInterruptedFlag() {
  if (this_threads_stop != nullptr) return const_cast<int*>(&this_threads_stop->requested_for_c_);
  return const_cast<int*>(&caught_for_c);
}

}  // namespace kestrava
