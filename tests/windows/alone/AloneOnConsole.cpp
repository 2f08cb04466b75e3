// Linked into a test build of kavri.exe in place of the console check of the platform layer:
// the program behaves as if double-clicked, alone in a console window of its own, which the
// tests cannot open.
#include "platform/Platform.h"

namespace kavri::platform {

bool isAloneOnConsole() { return true; }

} // namespace kavri::platform
