#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "run/RunDriver.h"

int main() {
  kavri::platform::connectStandardStreams();
  kavri::watchConsoleInterrupts();
  kavri::runDriver();
  kavri::finishRun();
}
