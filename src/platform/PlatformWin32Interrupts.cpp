// The console's interrupt notices on Windows: the system calls a console control handler on a
// thread that it starts for each notice, for Ctrl+C, Ctrl+Break and the closing of the console
// window (and for the end of the session), so the handler already runs as ordinary code and
// may allocate, lock and write.
#include "platform/Platform.h"

#include <windows.h>

#include <atomic>

namespace kavri::platform {
namespace {

std::atomic<InterruptHandler> interruptHandler{nullptr};

// Holding: a notice waits for the watch. Watching: it goes to the handler. Released: it takes
// the system's default effect, the end of the process.
enum class State { Holding, Watching, Released };
std::atomic<State> state{State::Released};
// Set once the hold is over, whichever way; a notice that came during the hold waits for it.
HANDLE holdOver = nullptr;
std::atomic<bool> registered{false};

BOOL WINAPI takeControlEvent(DWORD event) {
  if (state.load() == State::Holding && holdOver != nullptr) {
    // The system waits for this thread: for Ctrl+C and Ctrl+Break as long as it takes, for the
    // closing of the window some seconds, which the few steps before the watch never need.
    (void)::WaitForSingleObject(holdOver, INFINITE);
  }
  InterruptHandler handler = state.load() == State::Watching ? interruptHandler.load() : nullptr;
  if (handler == nullptr) {
    return FALSE; // on to the system's default handler, which ends the process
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

// Registers the handler once. A process that inherited Ctrl+C as ignored (started by
// `start /b`, or in a process group of its own) keeps it ignored: the system then never calls
// any handler for it, while Ctrl+Break and the closing of the window still arrive.
bool registerHandler() {
  if (registered.load()) {
    return true;
  }
  if (!::SetConsoleCtrlHandler(takeControlEvent, TRUE)) {
    return false;
  }
  registered.store(true);
  return true;
}

void endHold(State next) {
  state.store(next);
  if (holdOver != nullptr) {
    (void)::SetEvent(holdOver);
  }
}

} // namespace

void holdInterrupts() {
  // A manual-reset event, so that every notice waiting for the hold goes on once it is set.
  holdOver = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state.store(State::Holding);
  if (!registerHandler()) {
    endHold(State::Released); // nothing can be held: the system's default effect stays
  }
}

void releaseInterrupts() {
  // A held notice goes on to the default handler; later ones reach it directly.
  if (registered.exchange(false)) {
    (void)::SetConsoleCtrlHandler(takeControlEvent, FALSE);
  }
  endHold(State::Released);
}

void prepareFallbackNotice(Interrupt /*kind*/, const void* /*text*/, std::size_t /*count*/,
                           int /*status*/) {
  // Nothing to keep on Windows: the thread that takes a notice is the system's own, started
  // for each notice, so there is no thread of kavri's that could fail to start, and the
  // handler always gives the full notice with its listing.
}

void watchInterrupts(InterruptHandler handler) {
  interruptHandler.store(handler);
  // Without the registration (refused by the system) the default action still ends the run,
  // only without the notice. A write to a pipe whose reader has gone fails with an error code
  // on Windows anyway.
  (void)registerHandler();
  endHold(State::Watching);
}

void watchCommandInterrupts(InterruptHandler handler) {
  // The same registration: Windows has no broken-pipe signal, and no thread of kavri's to fail.
  watchInterrupts(handler);
}

void endByInterrupt(Interrupt /*kind*/) {
  // What the system's default handler does for every console notice.
  endProcess(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

} // namespace kavri::platform
