// Preloaded into the built kavri by the end-to-end tests (LD_PRELOAD) to make the system behave
// in ways a test cannot otherwise arrange. Each behaviour is asked for by a variable of the
// test's environment, read here in the shim and never by the tool:
// - KAVRI_SHIM_NO_THREADS=1: pthread_create refuses, as under a process limit or without memory.
// - KAVRI_SHIM_EARLY_SIGNAL=N: signal N reaches the process at its first fcntl, which is among
//   the first things the program does, before its interrupts are watched.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool refuseThreads() {
  const char* value = std::getenv("KAVRI_SHIM_NO_THREADS");
  return value != nullptr && value[0] == '1';
}

void signalOnce() {
  static bool sent = false;
  const char* value = std::getenv("KAVRI_SHIM_EARLY_SIGNAL");
  if (!sent && value != nullptr) {
    sent = true;
    ::kill(::getpid(), std::atoi(value));
  }
}

using Fcntl = int (*)(int, int, ...);

int forwardFcntl(const char* name, int fd, int command, void* argument) {
  signalOnce();
  auto next = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, name));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, command, argument);
}

} // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  if (refuseThreads()) {
    return EAGAIN;
  }
  auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next != nullptr ? next(thread, attributes, start, argument) : EAGAIN;
}

int fcntl(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  return forwardFcntl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  return forwardFcntl("fcntl64", fd, command, argument);
}
}
