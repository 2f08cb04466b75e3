#include <new>

#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "run/RunDriver.h"

int main() {
  // First of all, so that a notice arriving at once waits for its watch instead of ending the
  // process unannounced.
  kavri::platform::holdInterrupts();
  kavri::platform::connectStandardStreams();
  kavri::prepareFatalReports();
  kavri::watchConsoleInterrupts();
  try {
    kavri::runDriver();
  } catch (const std::bad_alloc&) {
    kavri::raiseFatal(41); // a refusal that came as an exception instead of the new handler
  }
  kavri::finishRun();
}
