// STUB: replaced by the real stack walk and interrupt watch.
#include "platform/Platform.h"
namespace kavri::platform {
bool walkStack(int, FrameVisitor, void*) { return true; }
void watchInterrupts(InterruptHandler) {}
} // namespace kavri::platform
