// The console's interrupt notices on POSIX: SIGINT (control-C), SIGQUIT (control-BREAK), SIGHUP
// (the terminal closed) and SIGTERM (the polite end that kill, timeout, container stops and batch
// schedulers send, taken like the closing) are blocked in every thread and taken by one waiting
// thread, so
// the handler runs as ordinary code and never inside an asynchronous signal handler. Only when
// that thread cannot start does an asynchronous handler take them, and it does no more than
// one write of a text prepared beforehand and the end of the process.
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace kavri::platform {
namespace {

std::atomic<InterruptHandler> interruptHandler{nullptr};

constexpr int noticeSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The signal of the notice being handled, raised again by endByInterrupt.
std::atomic<int> deliveredSignal{0};

sigset_t interruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : noticeSignals) {
    sigaddset(&signals, signal);
  }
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

int indexOf(Interrupt kind) {
  switch (kind) {
  case Interrupt::ControlC:
    return 0;
  case Interrupt::ControlBreak:
    return 1;
  case Interrupt::WindowClose:
    break;
  }
  return 2;
}

// The prepared texts of the asynchronous fallback, filled before any signal can reach it.
struct FallbackNotice {
  char text[1024];
  std::size_t count = 0;
  int status = 0;
};
FallbackNotice fallbackNotices[3];

extern "C" void endWithFallbackNotice(int signal) {
  const FallbackNotice& notice = fallbackNotices[indexOf(interruptOf(signal))];
  // One write, then the end: both are safe inside a signal handler.
  (void)!::write(STDERR_FILENO, notice.text, notice.count);
  ::_exit(notice.status);
}

bool inheritedAsIgnored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void* waitForInterrupts(void* watched) {
  const sigset_t signals = *static_cast<const sigset_t*>(watched);
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) {
      return nullptr; // only a set of invalid signals fails, and this one is fixed
    }
    if (InterruptHandler handler = interruptHandler.load()) {
      deliveredSignal.store(signal);
      handler(interruptOf(signal));
    }
  }
}

// Without the waiting thread the watched notices go to the prepared fallback instead.
void catchWithFallback(const sigset_t& watched) {
  struct sigaction fallback {};
  fallback.sa_handler = endWithFallbackNotice;
  fallback.sa_mask = interruptSignals(); // one notice at a time
  for (int signal : noticeSignals) {
    if (sigismember(&watched, signal) == 1) {
      (void)::sigaction(signal, &fallback, nullptr);
    }
  }
  (void)::pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}

} // namespace

// The mask the program started with, given back by `releaseInterrupts`.
sigset_t maskAtStart;

void holdInterrupts() {
  const sigset_t signals = interruptSignals();
  (void)::pthread_sigmask(SIG_BLOCK, &signals, &maskAtStart); // fails only for an invalid `how`
}

void releaseInterrupts() { (void)::pthread_sigmask(SIG_SETMASK, &maskAtStart, nullptr); }

void prepareFallbackNotice(Interrupt kind, const void* text, std::size_t count, int status) {
  FallbackNotice& notice = fallbackNotices[indexOf(kind)];
  notice.count = count < sizeof notice.text ? count : sizeof notice.text;
  std::memcpy(notice.text, text, notice.count);
  notice.status = status;
}

namespace {

// Blocked before any other thread exists, so every later thread inherits the mask and the
// notices can only reach the waiting thread. A notice ignored since the start stays ignored:
// it is not waited for, and unblocked again so that the system discards it as before. False
// when the waiting thread could not be started; `watched` then holds the notices it would
// have taken.
bool startWaiting(sigset_t& watched) {
  holdInterrupts();
  sigemptyset(&watched);
  sigset_t ignored;
  sigemptyset(&ignored);
  for (int signal : noticeSignals) {
    sigaddset(inheritedAsIgnored(signal) ? &ignored : &watched, signal);
  }
  (void)::pthread_sigmask(SIG_UNBLOCK, &ignored, nullptr);
  if (sigisemptyset(&watched) == 1) {
    return true;
  }
  pthread_attr_t attributes;
  pthread_t waiter;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    (void)::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    error = ::pthread_create(&waiter, &attributes, waitForInterrupts, &watched);
    (void)::pthread_attr_destroy(&attributes);
  }
  return error == 0;
}

std::atomic<bool> watching{false};
sigset_t watchedSignals;

} // namespace

void watchInterrupts(InterruptHandler handler) {
  interruptHandler.store(handler);
  if (watching.exchange(true)) {
    return; // the waiting thread is running already and now calls the new handler
  }

  // A write to a pipe whose reader has gone fails with EPIPE from now on, and is reported
  // like any other failed write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGPIPE, &ignore, nullptr); // fails only for an invalid signal

  if (!startWaiting(watchedSignals)) {
    catchWithFallback(watchedSignals);
  }
}

void watchCommandInterrupts(InterruptHandler handler) {
  // A notice held back since the start ends the command the system's way at once, before it
  // has made anything, rather than racing the waiting thread.
  sigset_t pending;
  sigemptyset(&pending);
  (void)::sigpending(&pending);
  for (int signal : noticeSignals) {
    if (sigismember(&pending, signal) == 1) {
      releaseInterrupts();
    }
  }
  interruptHandler.store(handler);
  if (watching.exchange(true)) {
    return;
  }
  if (!startWaiting(watchedSignals)) {
    releaseInterrupts(); // the system's default effect, as before the hold
  }
}

void endByInterrupt(Interrupt kind) {
  int signal = deliveredSignal.load();
  if (signal == 0) {
    signal = kind == Interrupt::ControlC       ? SIGINT
             : kind == Interrupt::ControlBreak ? SIGQUIT
                                               : SIGHUP;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)::sigaction(signal, &byDefault, nullptr);
  // Raised at this thread while it still holds the signal back, then let through: the default
  // action ends the process here and now.
  (void)::pthread_kill(::pthread_self(), signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal); // not reached: the default action of each of these signals ends
}

} // namespace kavri::platform
