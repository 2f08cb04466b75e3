// Operator new and delete of the fault tests: plain malloc and free, with the countdown of
// `FakePlatform::failNewAfter` in front, so that the N-th small allocation of a run can be
// refused the way a system with no memory left refuses it, and the bytes held counted (each
// block carries its size in front of it). Delete is replaced with new, so that the sanitizers
// see matching pairs.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/FakePlatform.h"

namespace {

// True when this allocation is refused; once the countdown reaches zero it stays there.
bool refusedByCountdown(std::size_t size) {
  if (kavri::fake::detail::insideFake > 0) {
    return false;
  }
  if (const std::size_t from = kavri::fake::detail::newRefusedFrom.load();
      from > 0 && size >= from) {
    return true;
  }
  kavri::fake::detail::newCallCount.fetch_add(1, std::memory_order_relaxed);
  long left = kavri::fake::detail::newCallsLeft.load();
  while (left > 0 && !kavri::fake::detail::newCallsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

// The size in front of each block, in room that keeps the block aligned as malloc's are.
constexpr std::size_t header = alignof(std::max_align_t);

void countBytes(std::size_t size) {
  const std::size_t live = kavri::fake::detail::newBytesLive.fetch_add(size) + size;
  std::size_t peak = kavri::fake::detail::newBytesPeak.load();
  while (live > peak && !kavri::fake::detail::newBytesPeak.compare_exchange_weak(peak, live)) {
  }
}

void release(void* bytes) noexcept {
  if (bytes == nullptr) {
    return;
  }
  char* block = static_cast<char*>(bytes) - header;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  kavri::fake::detail::newBytesLive.fetch_sub(size);
  std::free(block);
}

void* allocate(std::size_t size) {
  for (;;) {
    if (!refusedByCountdown(size)) {
      if (char* block = static_cast<char*>(std::malloc(header + size))) {
        std::memcpy(block, &size, sizeof size);
        countBytes(size);
        return block + header;
      }
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* bytes) noexcept { release(bytes); }
void operator delete[](void* bytes) noexcept { release(bytes); }
void operator delete(void* bytes, std::size_t) noexcept { release(bytes); }
void operator delete[](void* bytes, std::size_t) noexcept { release(bytes); }
void operator delete(void* bytes, const std::nothrow_t&) noexcept { release(bytes); }
void operator delete[](void* bytes, const std::nothrow_t&) noexcept { release(bytes); }
