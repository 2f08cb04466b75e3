// The list of the temporary files still there, guarded by one mutex; standard library only, so
// both systems' replacing writes share it.
#include "platform/PlatformTemporaries.h"

#include <new>

namespace kavri::platform {
namespace {

struct Temporaries {
  std::mutex mutex;
  std::list<std::string> names;
};

// Made in storage of its own, without asking the allocator: a refusal there would call the
// memory ending, which removes the temporary files through this very list and would wait for
// ever on its unfinished making (and with it every signal's ending). Never destroyed: a
// thread that ends the process may still reach it.
Temporaries& temporariesOfProcess() {
  alignas(Temporaries) static unsigned char storage[sizeof(Temporaries)];
  static Temporaries* const instance = ::new (static_cast<void*>(storage)) Temporaries;
  return *instance;
}

} // namespace

namespace temporaries {

std::unique_lock<std::mutex> hold() { return std::unique_lock(temporariesOfProcess().mutex); }

void keep(Entry& entry) {
  std::list<std::string>& names = temporariesOfProcess().names;
  names.splice(names.end(), entry);
}

void forget(const std::string& name) {
  std::list<std::string>& names = temporariesOfProcess().names;
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (*it == name) {
      names.erase(it);
      return;
    }
  }
}

void removeAllForGood(void (*remove)(const std::string& name)) {
  Temporaries& temporaries = temporariesOfProcess();
  // Taken and never given back on purpose: a thread about to make, rename or remove one more
  // waits here until the process ends.
  temporaries.mutex.lock();
  for (const std::string& name : temporaries.names) {
    remove(name);
  }
}

} // namespace temporaries
} // namespace kavri::platform
