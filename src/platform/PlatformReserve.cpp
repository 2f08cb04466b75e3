// The memory set aside at start for the report of a refused allocation, the same on every
// system: it comes from the C library's heap, where operator new takes its memory too, so that
// giving it back serves the report's own requests.
#include <atomic>
#include <cstdlib>

#include "platform/Platform.h"

namespace kavri::platform {
namespace {
std::atomic<void*> reserve{nullptr};
} // namespace

void setAsideReserve(std::size_t count) {
  // Address space and the allocator's bookkeeping are what a refusal lacks; the pages need not
  // be touched for the block to count against the limits.
  if (void* bytes = std::malloc(count)) {
    std::free(reserve.exchange(bytes));
  }
}

bool releaseReserve() {
  void* bytes = reserve.exchange(nullptr);
  std::free(bytes);
  return bytes != nullptr;
}

} // namespace kavri::platform
