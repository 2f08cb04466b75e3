// Starting a program of the build from a Windows test program.
#pragma once

#include <windows.h>

namespace kavri::test {

/// CreateProcessW with the handles inherited, tried again a few times where wine, busy
/// starting many programs at once, refuses a start with ERROR_INTERNAL_ERROR: that refusal
/// is the test machine's, not the program's under test. False with the last error otherwise.
inline bool startProcess(const wchar_t* program, wchar_t* commandLine, const wchar_t* folder,
                         STARTUPINFOW& startup, PROCESS_INFORMATION& process, DWORD flags = 0) {
  for (int attempt = 0;; ++attempt) {
    if (::CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, flags, nullptr, folder,
                         &startup, &process) != 0) {
      return true;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) {
      return false;
    }
    ::Sleep(200);
  }
}

} // namespace kavri::test
