// What the Windows cases need of the test support beyond TestRun.h.
#pragma once

#include <filesystem>

#include "support/TestRun.h"

namespace kavri::test {

/// The built kavri.exe, as an absolute name of this system.
std::filesystem::path kavriExecutable();

/// Runs kavri.exe with `workingFolder` as its working folder and waits for it to end.
RunResult runKavriIn(const std::filesystem::path& workingFolder, const RunOptions& options);

/// The same for another build of kavri.exe, `program`.
RunResult runProgramIn(const std::filesystem::path& program,
                       const std::filesystem::path& workingFolder, const RunOptions& options);

/// The test build of kavri.exe that runs as if alone in a console window of its own.
std::filesystem::path aloneOnConsoleExecutable();

/// True when the test program has a console, so that kavri.exe shares it and the console's
/// interrupts can be sent to it; the test program itself keeps running through them.
bool consoleInterruptsAvailable();

} // namespace kavri::test
