// Preloaded into the built kavri by the end-to-end tests (LD_PRELOAD) to make the system behave
// in ways a test cannot otherwise arrange. Each behaviour is asked for by a variable of the
// test's environment, read here in the shim and never by the tool:
// - KAVRI_SHIM_NO_THREADS=1: pthread_create refuses, as under a process limit or without memory.
// - KAVRI_SHIM_EARLY_SIGNAL=N: signal N reaches the process at its first fcntl, which is among
//   the first things the program does, before its interrupts are watched.
// - KAVRI_SHIM_REFUSE_NEW=N: the N-th call of operator new (counting from 1) after the program
//   first sets a new handler is refused, once, the way a system with no memory left refuses
//   it: the handler is called, and the call tried again. Delete is replaced with new, so that
//   a sanitizer sees matching pairs.
// - KAVRI_SHIM_REFUSE_NEW_OF=BYTES: every call of operator new for at least BYTES bytes is
//   refused the same way, as for a file too large for the memory there is.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <new>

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

std::atomic<bool> handlerSet{false};
std::atomic<long> newCalls{0};

long refusedNew() {
  static const long refused = [] {
    const char* value = std::getenv("KAVRI_SHIM_REFUSE_NEW");
    return value != nullptr ? std::atol(value) : 0L;
  }();
  return refused;
}

std::size_t refusedSize() {
  static const std::size_t refused = [] {
    const char* value = std::getenv("KAVRI_SHIM_REFUSE_NEW_OF");
    return value != nullptr ? static_cast<std::size_t>(std::atoll(value)) : std::size_t{0};
  }();
  return refused;
}

bool refuseThisNew(std::size_t size) {
  if (refusedSize() > 0 && size >= refusedSize()) {
    return true;
  }
  return refusedNew() > 0 && handlerSet.load() && newCalls.fetch_add(1) + 1 == refusedNew();
}

void* allocate(std::size_t size) {
  for (;;) {
    if (!refuseThisNew(size)) {
      if (void* bytes = std::malloc(size == 0 ? 1 : size)) {
        return bytes;
      }
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

} // namespace

namespace std {
new_handler set_new_handler(new_handler handler) noexcept {
  using Set = new_handler (*)(new_handler);
  static const auto next = reinterpret_cast<Set>(::dlsym(RTLD_NEXT, "_ZSt15set_new_handlerPFvvE"));
  handlerSet = true;
  return next != nullptr ? next(handler) : nullptr;
}
} // namespace std

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* bytes) noexcept { std::free(bytes); }
void operator delete[](void* bytes) noexcept { std::free(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { std::free(bytes); }
void operator delete[](void* bytes, std::size_t) noexcept { std::free(bytes); }
void operator delete(void* bytes, const std::nothrow_t&) noexcept { std::free(bytes); }
void operator delete[](void* bytes, const std::nothrow_t&) noexcept { std::free(bytes); }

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
