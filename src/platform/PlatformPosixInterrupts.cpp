// The console's interrupt notices on POSIX: SIGINT (control-C), SIGQUIT (control-BREAK) and
// SIGHUP (the terminal closed) are blocked in every thread and taken by one waiting thread, so
// the handler runs as ordinary code and never inside an asynchronous signal handler.
#include "platform/Platform.h"

#include <atomic>
#include <pthread.h>
#include <signal.h>

namespace kavri::platform {
namespace {

std::atomic<InterruptHandler> interruptHandler{nullptr};

sigset_t interruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGHUP);
  return signals;
}

Interrupt interruptOf(int signal) {
  switch (signal) {
  case SIGINT:
    return Interrupt::ControlC;
  case SIGQUIT:
    return Interrupt::ControlBreak;
  default:
    return Interrupt::WindowClose;
  }
}

void* waitForInterrupts(void*) {
  const sigset_t signals = interruptSignals();
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) {
      return nullptr; // only a set of invalid signals fails, and this one is fixed
    }
    if (InterruptHandler handler = interruptHandler.load()) {
      handler(interruptOf(signal));
    }
  }
}

} // namespace

void watchInterrupts(InterruptHandler handler) {
  interruptHandler.store(handler);
  static std::atomic<bool> watching{false};
  if (watching.exchange(true)) {
    return; // the waiting thread is running already and now calls the new handler
  }

  // A write to a pipe whose reader has gone fails with EPIPE from now on, and is reported
  // like any other failed write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGPIPE, &ignore, nullptr); // fails only for an invalid signal

  // Blocked before any other thread exists, so every later thread inherits the mask and the
  // notices can only reach the waiting thread.
  const sigset_t signals = interruptSignals();
  sigset_t previous;
  (void)::pthread_sigmask(SIG_BLOCK, &signals, &previous); // fails only for an invalid `how`

  pthread_attr_t attributes;
  pthread_t waiter;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    (void)::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    error = ::pthread_create(&waiter, &attributes, waitForInterrupts, nullptr);
    (void)::pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    // Without a waiting thread the signals keep their default action, which still ends the
    // run, only without the notice.
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    watching.store(false);
  }
}

} // namespace kavri::platform
