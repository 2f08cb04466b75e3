// How a command ends when something it cannot see coming ends it: a signal or memory refused.
// Either way its temporary files go first, so that what stays is the old output or the whole
// new one, never a part, and nothing hidden beside it.
#pragma once

#include <string_view>

namespace kavri {

/// Prepares the endings a command cannot see coming. A Ctrl+C, SIGTERM, SIGHUP or SIGQUIT
/// removes the temporary files under way and ends the process by its signal, as Unix tools
/// end (outputs already renamed into place stay); memory refused anywhere prints
/// "kavri COMMAND: not enough memory" and ends with status 1, temporary files removed too.
/// Call it once, before the command runs; `command` must outlive the run.
void watchCommandEndings(std::string_view command);

/// Ends the command as memory refused anywhere ends it: its temporary files removed, the line
/// "kavri COMMAND: not enough memory", status 1. For a std::bad_alloc that reached the top.
[[noreturn]] void endForWantOfMemory();

/// While one lives on a thread, memory refused on that thread comes back there as
/// std::bad_alloc instead of ending the command, so that one job of a batch (a structure too
/// large for the memory there is, a gzip bomb) fails alone and the others go on. Whatever the
/// job has made is undone as the exception unwinds it; the job's catch then runs without the
/// scope, so that a refusal there too ends the command as above.
class JobMemoryScope {
public:
  JobMemoryScope();
  ~JobMemoryScope();
  JobMemoryScope(const JobMemoryScope&) = delete;
  JobMemoryScope& operator=(const JobMemoryScope&) = delete;

  /// While one lives, the thread's scopes are set aside: for work shared with other jobs (the
  /// commit of a group of outputs), which a refusal must not leave half done.
  class Pause {
  public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

  private:
    int depth_;
  };
};

} // namespace kavri
