#include <string_view>
#include <vector>

#include "commands/Paint.h"
#include "commands/Plot.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "run/RunDriver.h"

int main(int argc, char** argv) {
  kavri::platform::connectStandardStreams();
  // "kavri paint ..." and "kavri plot ..." run a command and end; anything else is the dialogue.
  if (argc > 1) {
    const std::string_view command = argv[1];
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    if (command == "paint") {
      return kavri::runPaint(arguments);
    }
    if (command == "plot") {
      return kavri::runPlot(arguments);
    }
  }
  kavri::watchConsoleInterrupts();
  kavri::runDriver();
  kavri::finishRun();
}
