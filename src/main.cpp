#include "commands/CommandLine.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "run/RunDriver.h"

int main(int argc, char* argv[]) {
  kavri::platform::connectStandardStreams();
  const std::vector<std::string_view> arguments = kavri::argumentsOf(argc, argv);
  if (const kavri::Command* command = kavri::findCommand(arguments)) {
    kavri::endRun(command->run(std::span(arguments).subspan(1)));
  }
  kavri::watchConsoleInterrupts();
  kavri::runDriver();
  kavri::finishRun();
}
