#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "run/RunDriver.h"

int main() {
  kavri::watchConsoleInterrupts();
  kavri::runDriver();
  kavri::finishRun();
}
