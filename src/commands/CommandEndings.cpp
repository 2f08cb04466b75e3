// The signal and memory endings of a command, on the platform's list of temporary files.
#include "commands/CommandEndings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace kavri {
namespace {

std::string_view endingCommand = "kavri";

void endByCommandInterrupt(platform::Interrupt kind) {
  platform::removeTemporaryFiles();
  platform::endByInterrupt(kind);
}

// In place of std::bad_alloc, on the thread that asked: the line is put together without
// asking for memory, in a buffer of its own.
void onCommandMemoryRefused() {
  (void)platform::releaseReserve(); // for what the removal may still need, on Windows
  platform::removeTemporaryFiles();
  constexpr std::string_view prefix = "kavri ";
  constexpr std::string_view text = ": not enough memory\n";
  char line[128];
  const std::size_t name =
      std::min(endingCommand.size(), sizeof line - prefix.size() - text.size());
  std::memcpy(line, prefix.data(), prefix.size());
  std::memcpy(line + prefix.size(), endingCommand.data(), name);
  std::memcpy(line + prefix.size() + name, text.data(), text.size());
  platform::writeStandardError(line, prefix.size() + name + text.size());
  platform::endProcess(1);
}

} // namespace

void watchCommandEndings(std::string_view command) {
  endingCommand = command;
  std::set_new_handler(onCommandMemoryRefused);
  platform::watchCommandInterrupts(endByCommandInterrupt);
}

} // namespace kavri
