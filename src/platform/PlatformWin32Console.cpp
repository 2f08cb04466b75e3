// Whether kavri.exe has a console window of its own. In a file by itself, so that a test build
// of kavri.exe can link its own answer in its place: a console window of its own cannot be
// had where the tests run.
#include "platform/Platform.h"

#include <windows.h>

namespace kavri::platform {

bool isAloneOnConsole() {
  // A program started from cmd, a script or another console program shares the console with
  // it; the list of a double-clicked program's console holds that program alone. Standard
  // input must be the console too: a program that pipes the input in (and may keep the pipe
  // open until the process ends) would wait for an Enter that never comes.
  DWORD processes[2];
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

} // namespace kavri::platform
