// The console's interrupt notices on Windows: the system calls a console control handler on a
// thread of its own for Ctrl+C, Ctrl+Break and the closing of the console window (and for the
// end of the session), so the handler already runs as ordinary code.
#include "platform/Platform.h"

#include <windows.h>

#include <atomic>

namespace kavri::platform {
namespace {

std::atomic<InterruptHandler> interruptHandler{nullptr};

BOOL WINAPI takeControlEvent(DWORD event) {
  InterruptHandler handler = interruptHandler.load();
  if (handler == nullptr) {
    return FALSE;
  }
  switch (event) {
  case CTRL_C_EVENT:
    handler(Interrupt::ControlC);
    break;
  case CTRL_BREAK_EVENT:
    handler(Interrupt::ControlBreak);
    break;
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    handler(Interrupt::WindowClose);
    break;
  default:
    return FALSE;
  }
  return TRUE; // the handler ends the process; the system's default action never runs
}

} // namespace

void watchInterrupts(InterruptHandler handler) {
  interruptHandler.store(handler);
  static std::atomic<bool> watching{false};
  if (watching.exchange(true)) {
    return; // registered already, and now calls the new handler
  }
  // A process started in a group of its own begins with Ctrl+C ignored; it is taken again.
  (void)::SetConsoleCtrlHandler(nullptr, FALSE);
  if (!::SetConsoleCtrlHandler(takeControlEvent, TRUE)) {
    watching.store(false); // the default action still ends the run, only without the notice
  }
  // A write to a pipe whose reader has gone fails with an error code on Windows anyway.
}

} // namespace kavri::platform
