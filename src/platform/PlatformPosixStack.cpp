// The stack walk behind the listing of a fatal report: return addresses from the toolchain's
// unwinder, the image from the dynamic linker, and routine, line and source from the debug
// information through libbacktrace where the toolchain has it.
#include "platform/Platform.h"

#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>
#include <unwind.h>

#if KAVRI_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace kavri::platform {
namespace {

std::string withoutFolder(const char* path) {
  std::string name(path);
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A C++ symbol in its source form; a plain C name such as "main" stays as it is.
std::string demangled(const char* symbol) {
  int status = 0;
  char* plain = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  if (plain == nullptr) {
    return symbol;
  }
  std::string name(plain);
  std::free(plain);
  return name;
}

// The executable's own file name, for the dynamic linker may leave its name empty.
std::string executableName() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return {};
  }
  path[length] = '\0';
  return withoutFolder(path);
}

#if KAVRI_HAVE_LIBBACKTRACE
// Missing or unreadable debug information only leaves fields unknown.
void ignoreDebugInfoError(void*, const char*, int) {}

// Made once and kept: libbacktrace reads the debug sections on first use and caches them.
backtrace_state* debugInfo() {
  static backtrace_state* const state =
      ::backtrace_create_state(nullptr, /*threaded=*/1, ignoreDebugInfoError, nullptr);
  return state;
}

// Called innermost first when the code at the address was inlined; the innermost place is the
// one that names the line exactly, so the walk over the inlined callers stops there.
int takeFirstPlace(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  FrameDescription& frame = *static_cast<FrameDescription*>(data);
  if (function != nullptr) {
    frame.routine = demangled(function);
  }
  if (file != nullptr) {
    frame.source = withoutFolder(file);
    frame.line = line;
  }
  return 1;
}

void takeSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  FrameDescription& frame = *static_cast<FrameDescription*>(data);
  if (symbol != nullptr) {
    frame.routine = demangled(symbol);
  }
}
#endif

FrameDescription describeFrame(std::uintptr_t pc, std::uintptr_t lookup) {
  FrameDescription frame;
  frame.pc = pc;
  Dl_info image{};
  if (::dladdr(reinterpret_cast<void*>(lookup), &image) != 0) {
    frame.image = image.dli_fname != nullptr && image.dli_fname[0] != '\0'
                      ? withoutFolder(image.dli_fname)
                      : executableName();
    if (image.dli_sname != nullptr) {
      frame.routine = demangled(image.dli_sname);
    }
  }
#if KAVRI_HAVE_LIBBACKTRACE
  // The debug information and the full symbol table know local routines too, which the
  // dynamic linker's table lacks; they win where they have a name.
  if (backtrace_state* state = debugInfo()) {
    FrameDescription found;
    (void)::backtrace_pcinfo(state, lookup, takeFirstPlace, ignoreDebugInfoError, &found);
    if (found.routine.empty()) {
      (void)::backtrace_syminfo(state, lookup, takeSymbol, ignoreDebugInfoError, &found);
    }
    if (!found.routine.empty()) {
      frame.routine = std::move(found.routine);
    }
    frame.line = found.line;
    frame.source = std::move(found.source);
  }
#endif
  return frame;
}

struct Walk {
  int skip;
  FrameVisitor visit;
  void* context;
  bool stopped = false;
  std::uintptr_t lastPc = 1; // the address of the last frame the unwinder reached
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* unwind, void* data) {
  Walk& walk = *static_cast<Walk*>(data);
  int beforeInstruction = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(unwind, &beforeInstruction);
  walk.lastPc = pc;
  if (pc == 0) {
    return _URC_NO_REASON; // the outermost frame's missing return address ends the stack
  }
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  // A return address points just after its call, which may already be the next line or even
  // the next routine, so the frame is looked up at PC-1, inside the call. A frame stopped by a
  // signal holds the address of the instruction it was about to run and is looked up as it is.
  std::uintptr_t lookup = beforeInstruction != 0 ? pc : pc - 1;
  if (!walk.visit(describeFrame(pc, lookup), walk.context)) {
    walk.stopped = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

} // namespace

// Kept out of line: its own frame is the first the unwinder reports, and is always left out.
[[gnu::noinline]] bool walkStack(int skip, FrameVisitor visit, void* context) {
  Walk walk{skip + 1, visit, context};
  _Unwind_Reason_Code outcome = _Unwind_Backtrace(visitFrame, &walk);
  if (walk.stopped) {
    return true;
  }
  // The unwinder reports the end of the stack also when it meets a frame without unwind
  // information; only after the outermost frame (the entry of the program or of a thread,
  // which marks its return address undefined) does it come to a return address of zero.
  return outcome == _URC_END_OF_STACK && walk.lastPc == 0;
}

} // namespace kavri::platform
