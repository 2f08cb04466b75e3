// The stack walk behind the listing of a fatal report on Windows: return addresses from the
// system's own walk over the unwind tables of x64 code, the image from the loaded modules.
// A build of this toolchain carries no debug information the system can read, so routine,
// line and source stay unknown.
#include "platform/Platform.h"
#include "platform/PlatformWin32.h"

#include <windows.h>

namespace kavri::platform {
namespace {

std::string imageOf(std::uintptr_t address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  DWORD start = length;
  while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') {
    --start;
  }
  return win32::toBytes(path + start, length - start, win32::outputCodePage());
}

} // namespace

// Kept out of line: its own frame is the first the system reports, and is always left out.
[[gnu::noinline]] bool walkStack(int skip, FrameVisitor visit, void* context) {
  // The system hands over at most 62 frames a call, so a deep stack is taken in pieces, each
  // piece skipping the frames of those before it.
  constexpr ULONG piece = 62;
  constexpr ULONG deepest = 1 << 16;
  ULONG taken = static_cast<ULONG>(skip < 0 ? 0 : skip) + 1;
  void* frames[piece];
  for (;;) {
    USHORT got = ::RtlCaptureStackBackTrace(taken, piece, frames, nullptr);
    for (USHORT i = 0; i < got; ++i) {
      if (frames[i] == nullptr) {
        return true; // the outermost frame's missing return address ends the stack
      }
      FrameDescription frame;
      frame.pc = reinterpret_cast<std::uintptr_t>(frames[i]);
      // A return address points just after its call, which may already be the next routine.
      frame.image = imageOf(frame.pc - 1);
      if (!visit(frame, context)) {
        return true;
      }
    }
    if (got < piece) {
      return true; // the walk came to the outermost frame
    }
    taken += got;
    if (taken >= deepest) {
      return false;
    }
  }
}

} // namespace kavri::platform
