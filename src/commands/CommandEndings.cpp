// The signal and memory endings of a command, on the platform's list of temporary files.
#include "commands/CommandEndings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace kavri {
namespace {

std::string_view endingCommand = "kavri";

// The depth of JobMemoryScope on this thread.
thread_local int jobDepth = 0;

void endByCommandInterrupt(platform::Interrupt kind) {
  platform::removeTemporaryFiles();
  platform::endByInterrupt(kind);
}

// On the thread that asked: std::bad_alloc for a job, which fails alone; the end of the command
// otherwise.
void onCommandMemoryRefused() {
  if (jobDepth > 0) {
    throw std::bad_alloc();
  }
  endForWantOfMemory();
}

} // namespace

// The line is put together without asking for memory, in a buffer of its own.
void endForWantOfMemory() {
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

JobMemoryScope::JobMemoryScope() { ++jobDepth; }

JobMemoryScope::~JobMemoryScope() { --jobDepth; }

JobMemoryScope::Pause::Pause() : depth_(jobDepth) { jobDepth = 0; }

JobMemoryScope::Pause::~Pause() { jobDepth = depth_; }

void watchCommandEndings(std::string_view command) {
  endingCommand = command;
  std::set_new_handler(onCommandMemoryRefused);
  platform::watchCommandInterrupts(endByCommandInterrupt);
}

} // namespace kavri
