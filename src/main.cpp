// kavri's entry point: a first argument that names a command runs that command and ends with
// its status; anything else runs the console dialogue, which ends the process itself.
#include <new>

#include "commands/CommandEndings.h"
#include "commands/CommandLine.h"
#include "driver/RunDriver.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"

int main(int argc, char* argv[]) {
  // First of all, so that a notice arriving at once waits for its watch instead of ending the
  // process unannounced.
  kavri::platform::holdInterrupts();
  kavri::platform::connectStandardStreams();
  kavri::prepareFatalReports();
  // The command is known before anything is allocated, so that memory refused from the first
  // request on ends it as a command ends, never with the dialogue's report. Its name is ASCII,
  // the same in every code page.
  const std::string_view first[] = {argc > 1 && argv[1] != nullptr ? argv[1] : ""};
  if (const kavri::Command* command = argc > 1 ? kavri::findCommand(first) : nullptr) {
    // A command has no notice of its own: a signal ends it the system's way, once its
    // temporary files are removed. Its words and names are UTF-8, so that on Windows any name
    // opens whatever the console's code page.
    kavri::watchCommandEndings(command->name);
    try {
      kavri::platform::nameInUtf8();
      const std::vector<std::string> words = kavri::platform::commandLine(argc, argv);
      const std::vector<std::string_view> commandWords = kavri::argumentsOf(words);
      kavri::endRun(command->run(commandWords.empty() ? kavri::CommandWords{}
                                                      : std::span(commandWords).subspan(1)));
    } catch (const std::bad_alloc&) {
      kavri::endForWantOfMemory();
    }
  }
  try {
    const std::vector<std::string> commandLine = kavri::platform::commandLine(argc, argv);
    const std::vector<std::string_view> arguments = kavri::argumentsOf(commandLine);
    kavri::noteDialogueStart(arguments);
    kavri::watchConsoleInterrupts();
    kavri::runDriver();
  } catch (const std::bad_alloc&) {
    // A refusal that came as an exception instead of the new handler.
    kavri::raiseFatal(kavri::Report::InsufficientMemory);
  }
  kavri::finishRun();
}
